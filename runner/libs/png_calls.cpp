// libpng's functions that the pictures are written with, bound on the first call: a run that
// writes no picture never opens the library.
#include "libs/libs.h"

#include <png.h>

// Stands in for libpng at link time: callers built against png.h reach these wrappers, which carry
// its names and signatures. A wrapper's first call looks the name up through late_function, which
// keeps the opened library in this record, and holds the address in a static for later calls. A
// missing library or function ends the process, so callers get no error for it.
static late_library png = {"libpng16.so.16", "libpng16-16", nullptr};

png_infop png_create_info_struct(png_const_structrp png_ptr) {
    LATE_FUNCTION(png, png_create_info_struct);
    return real(png_ptr);
}

png_structp png_create_write_struct(png_const_charp version, png_voidp error_ptr,
                                    png_error_ptr error_fn, png_error_ptr warn_fn) {
    LATE_FUNCTION(png, png_create_write_struct);
    return real(version, error_ptr, error_fn, warn_fn);
}

void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) {
    LATE_FUNCTION(png, png_destroy_write_struct);
    real(png_ptr_ptr, info_ptr_ptr);
}

png_voidp png_get_io_ptr(png_const_structrp png_ptr) {
    LATE_FUNCTION(png, png_get_io_ptr);
    return real(png_ptr);
}

void png_longjmp(png_const_structrp png_ptr, int val) {
    LATE_FUNCTION(png, png_longjmp);
    real(png_ptr, val);
    __builtin_unreachable(); // the library's own does not return either
}

// The last three arguments are all ints, so swapping them would compile: interlace comes first,
// then compression, then filter.
void png_set_IHDR(png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width,
                  png_uint_32 height, int bit_depth, int color_type, int interlace_method,
                  int compression_method, int filter_method) {
    LATE_FUNCTION(png, png_set_IHDR);
    real(png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method,
         compression_method, filter_method);
}

// The png_jmpbuf macro of png.h expands to this call. The caller's setjmp runs in its own frame,
// so the returned buffer stays usable after this wrapper returns.
jmp_buf *png_set_longjmp_fn(png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size) {
    LATE_FUNCTION(png, png_set_longjmp_fn);
    return real(png_ptr, longjmp_fn, jmp_buf_size);
}

void png_set_write_fn(png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn,
                      png_flush_ptr output_flush_fn) {
    LATE_FUNCTION(png, png_set_write_fn);
    real(png_ptr, io_ptr, write_data_fn, output_flush_fn);
}

void png_write_end(png_structrp png_ptr, png_inforp info_ptr) {
    LATE_FUNCTION(png, png_write_end);
    real(png_ptr, info_ptr);
}

void png_write_info(png_structrp png_ptr, png_const_inforp info_ptr) {
    LATE_FUNCTION(png, png_write_info);
    real(png_ptr, info_ptr);
}

// A libpng error can leave by longjmp past this frame, so the wrapper must hold no object with a
// destructor.
void png_write_row(png_structrp png_ptr, png_const_bytep row) {
    LATE_FUNCTION(png, png_write_row);
    real(png_ptr, row);
}
