#include "Services/Preview/PngRows.h"

#include <QIODevice>
#include <csetjmp>
#include <optional>
#include <png.h>
#include <vector>

namespace PngRows {

namespace {

// libpng leaves a failing read by a long jump back to the setjmp in readAll: nothing on the way
// (these callbacks included) may hold an object that needs its destructor.
void readData(png_structp png, png_bytep out, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(out), qint64(length)) != qint64(length))
        png_error(png, "cut short");
}

void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore(png_structp, png_const_charp) {}

// Sums the source pixels that fall on each target pixel, one target row at a time, weighting
// colours by their alpha so that transparent pixels lend no colour.
class Shrinker {
public:
    Shrinker(int sourceWidth, int sourceHeight, QImage &out)
        : m_out(out), m_sourceHeight(sourceHeight), m_column(size_t(sourceWidth)), m_columnsPer(size_t(out.width())),
          m_sums(size_t(out.width()) * 4)
    {
        for (int x = 0; x < sourceWidth; ++x) {
            m_column[size_t(x)] = int(qint64(x) * out.width() / sourceWidth);
            ++m_columnsPer[size_t(m_column[size_t(x)])];
        }
    }

    // One row of 8-bit RGBA with straight alpha at source row y; rows come in rising order.
    void add(qint64 y, const uchar *rgba)
    {
        const int target = int(y * m_out.height() / m_sourceHeight);
        if (target != m_row) {
            flush();
            m_row = target;
        }
        quint64 *sums = m_sums.data();
        for (const int column : m_column) {
            const quint64 a = rgba[3];
            quint64 *s = sums + 4 * column;
            s[0] += rgba[0] * a;
            s[1] += rgba[1] * a;
            s[2] += rgba[2] * a;
            s[3] += a;
            rgba += 4;
        }
        ++m_rows;
    }

    // False when no row came at all.
    bool finish()
    {
        flush();
        if (m_written < 0)
            return false;
        for (int row = m_written + 1; row < m_out.height(); ++row)
            copyRow(m_written, row);
        return true;
    }

private:
    void flush()
    {
        if (m_rows == 0)
            return;
        auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(m_row));
        for (int x = 0; x < m_out.width(); ++x) {
            quint64 *s = &m_sums[size_t(x) * 4];
            const quint64 n = quint64(m_columnsPer[size_t(x)]) * m_rows;
            const auto average = [n](quint64 sum, quint64 scale) { return int((sum + n * scale / 2) / (n * scale)); };
            line[x] = n == 0 ? 0 : qRgba(average(s[0], 255), average(s[1], 255), average(s[2], 255), average(s[3], 1));
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        // Target rows no source row reached (a picture sampled every other row, shrunk by less
        // than half) repeat their neighbour.
        for (int row = m_written + 1; row < m_row; ++row)
            copyRow(m_row, row);
        m_written = m_row;
        m_rows = 0;
    }
    void copyRow(int from, int to)
    {
        std::copy_n(m_out.constScanLine(from), m_out.bytesPerLine(), m_out.scanLine(to));
    }

    QImage &m_out;
    qint64 m_sourceHeight;
    std::vector<int> m_column;     // target column of each source column
    std::vector<int> m_columnsPer; // source columns of each target column
    std::vector<quint64> m_sums;   // premultiplied red, green, blue and alpha of the target row
    int m_row = 0;
    int m_written = -1;
    quint64 m_rows = 0; // source rows summed into the target row
};

struct Work {
    QSize target;
    const std::function<bool()> *cancelled;
    QImage out;
    std::vector<uchar> row;
    std::optional<Shrinker> shrinker;
};

bool readAll(png_structp png, png_infop info, Work &work)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Every kind of PNG becomes 8-bit RGBA: palettes and low bit depths expanded, transparency
    // chunks turned into alpha, 16 bits scaled down, grey spread over the three colours.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 || width == 0 || height == 0)
        return false;
    const QSize target = work.target.boundedTo(QSize(int(std::min<png_uint_32>(width, INT_MAX)),
                                                     int(std::min<png_uint_32>(height, INT_MAX))));
    work.out = QImage(target, QImage::Format_ARGB32_Premultiplied);
    if (work.out.isNull())
        return false;
    work.row.resize(png_get_rowbytes(png, info));
    work.shrinker.emplace(int(width), int(height), work.out);
    // An interlaced picture comes in seven passes over the whole; only the last, every other row
    // at full width, is kept, so no pass needs the earlier ones.
    const int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 rows = !interlaced ? height : PNG_PASS_COLS(width, pass) ? PNG_PASS_ROWS(height, pass) : 0;
        const bool kept = !interlaced || pass == PNG_INTERLACE_ADAM7_PASSES - 1;
        for (png_uint_32 r = 0; r < rows; ++r) {
            if ((r & 63) == 0 && *work.cancelled && (*work.cancelled)())
                return false;
            png_read_row(png, work.row.data(), nullptr);
            if (kept)
                work.shrinker->add(interlaced ? 2 * qint64(r) + 1 : qint64(r), work.row.data());
        }
    }
    return work.shrinker->finish();
}

// As for readAll: nothing here may need its destructor when libpng jumps back.
bool setHeader(png_structp png, png_infop info, const unsigned char *ihdr)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const auto bigEndian = [](const unsigned char *at) {
        return png_uint_32(at[0]) << 24 | png_uint_32(at[1]) << 16 | png_uint_32(at[2]) << 8 | png_uint_32(at[3]);
    };
    // The chunk's order: bit depth, colour type, compression, filter, interlace.
    png_set_IHDR(png, info, bigEndian(ihdr), bigEndian(ihdr + 4), ihdr[8], ihdr[9], ihdr[12], ihdr[10], ihdr[11]);
    return true;
}

} // namespace

bool acceptsHeader(const QByteArray &ihdr)
{
    // libpng reads an IHDR chunk of any other length as damaged.
    if (ihdr.size() != 13)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool accepted = info && setHeader(png, info, reinterpret_cast<const unsigned char *>(ihdr.constData()));
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return accepted;
}

QImage decodeFitted(QIODevice &device, const QSize &target, const std::function<bool()> &cancelled)
{
    if (target.isEmpty())
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    png_set_read_fn(png, &device, readData);
    Work work{target, &cancelled, {}, {}, {}};
    const bool read = readAll(png, info, work);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? work.out : QImage();
}

} // namespace PngRows
