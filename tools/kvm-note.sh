#!/bin/sh
# One line before the suite when its hardware-engine half cannot run here, so that its tests do
# not leave without a word: without /dev/kvm they are not registered, and a user who may not
# open it runs them on the emulator.
if [ ! -e /dev/kvm ]; then
    echo "note: this machine has no /dev/kvm, so the hardware-engine tests are left out"
elif [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ]; then
    echo "note: this user cannot open /dev/kvm, so the hardware-engine tests (kvm.*) run on" \
        "the emulator; root or a member of its group ($(stat -c %G /dev/kvm)) runs them there"
fi
