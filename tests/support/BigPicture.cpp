/*
 * Writes PNG pictures from a single row held in memory, and reads and resets the kernel's record
 * of this process's peak memory. The row is built once and handed to libpng for each line, so the
 * buffer grows with the width, not the height. A libpng error while writing becomes a false
 * result, after the libpng structures and the file are released.
 */
#include "BigPicture.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

namespace BigPicture {

namespace {

void fail(png_structp png, png_const_charp)
{
    // libpng does not allow an error handler to return; this jump lands at the setjmp in write.
    png_longjmp(png, 1);
}

struct Layout {
    int colorType;
    int bitDepth;
    int bytesPerPixel;
};

Layout layoutOf(Kind kind)
{
    switch (kind) {
    case Kind::rgba8: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4};
    case Kind::grey8: return {PNG_COLOR_TYPE_GRAY, 8, 1};
    case Kind::palette: return {PNG_COLOR_TYPE_PALETTE, 8, 1};
    case Kind::rgb16: return {PNG_COLOR_TYPE_RGB, 16, 6};
    }
    return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4};
}

// The row every row of the picture repeats: black on the left, white on the right.
std::vector<png_byte> rowOf(const Png &spec, const Layout &layout)
{
    std::vector<png_byte> row(size_t(spec.width) * size_t(layout.bytesPerPixel));
    // A width of 5 makes x 2 to 4 white; a flat row starts at the width, so it keeps its zeros.
    // Both bytes of a 16-bit sample are 0xFF, so byte order does not matter.
    for (int x = spec.flat ? spec.width : spec.width / 2; x < spec.width; ++x)
        for (int b = 0; b < layout.bytesPerPixel; ++b)
            row[size_t(x) * size_t(layout.bytesPerPixel) + size_t(b)] = spec.kind == Kind::palette ? 1 : 0xFF;
    // Zeroed pixels would be transparent, so the black part needs its alpha set.
    if (spec.kind == Kind::rgba8)
        for (int x = 0; x < (spec.flat ? spec.width : spec.width / 2); ++x)
            row[size_t(x) * 4 + 3] = 0xFF;
    return row;
}

bool write(png_structp png, png_infop info, FILE *file, const Png &spec, png_bytep row)
{
    // The row, the file and the libpng structures belong to writePng, so the jump skips no
    // destructor here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    const Layout layout = layoutOf(spec.kind);
    png_init_io(png, file);
    png_set_compression_level(png, spec.flat ? 9 : 1);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), layout.bitDepth, layout.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
    if (spec.kind == Kind::palette)
        png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    // Adam7 takes 7 passes, each given every full row; libpng picks out the pixels it needs.
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < spec.height; ++y)
            png_write_row(png, row);
    png_write_end(png, nullptr);
    return true;
}

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel counts in kB: "VmHWM: 2048 kB" gives 2097152.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.simplified().split(' ').value(1).toLongLong() * 1024;
    return 0;
}

} // namespace

bool writePng(const QString &path, const Png &spec)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row = rowOf(spec, layoutOf(spec.kind));
    const bool written = info && write(png, info, file, spec, row.data());
    png_destroy_write_struct(&png, &info);
    // Closing comes first, so the file is closed even after a failure, and a failed last flush
    // also counts.
    return std::fclose(file) == 0 && written;
}

qint64 peakResidentBytes()
{
    return statusField("VmHWM:");
}

void resetPeakResident()
{
    // Writing 5 lowers the peak to the current resident size, not to zero.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace BigPicture
