#pragma once

#include <cstdio>

#include <jpeglib.h>

// How saved pieces are encoded: libjpeg's defaults, the quality with
// baseline tables forced, the floating-point DCT. A benchmark's bare encode
// uses it too, so both sides of its ratio do the same work.
inline void setJpegEncoding(j_compress_ptr cinfo, int width, int height, int components,
                            J_COLOR_SPACE space, int quality)
{
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = components;
    cinfo->in_color_space = space;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_FLOAT;
}
