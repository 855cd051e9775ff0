#!/bin/sh
# One line before the suite when its hardware-engine half cannot run here, so that its tests do
# not leave without a word. The build registers them only where the user who configures it may
# open /dev/kvm (CMake's EXISTS reads the device), so for any other user they are left out, and
# the line names what lets this user open it.
if [ ! -e /dev/kvm ]; then
    echo "note: this machine has no /dev/kvm, so the hardware-engine tests are left out"
elif [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ]; then
    group=$(stat -c %G /dev/kvm)
    case $(stat -c %a /dev/kvm) in
    ?[67]?) remedy="a member of its group $group runs them (sudo usermod -aG $group $(id -un), then log in again)" ;;
    *) remedy="only $(stat -c %U /dev/kvm) may open it here (mode $(stat -c %a /dev/kvm)), so run the suite as $(stat -c %U /dev/kvm) to run them" ;;
    esac
    echo "note: this user cannot open /dev/kvm, so the hardware-engine tests (kvm.*) are left out;" \
        "$remedy"
fi
