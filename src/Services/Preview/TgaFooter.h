// A TGA as Qt's reader takes it. A TGA has no signature at its start; Qt's reader knows one only
// by the footer of version 2.0 at its end, which most writers (ImageMagick's among them) leave
// out, and refuses the rest. FooterDevice shows such a file, read through, with that footer after
// its bytes, naming no extension or developer area: the picture's own header then decides, and
// what the reader may cost is checked from it as for any TGA.
#pragma once

#include <QIODevice>

namespace TgaFooter {

inline constexpr qint64 footerSize = 26;

// Whether the device's last bytes are the footer; the position is put back.
bool hasFooter(QIODevice &device);

class FooterDevice final : public QIODevice {
public:
    // `file` must be open for reading, random access, and outlive this device.
    explicit FooterDevice(QIODevice &file);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &m_file;
    qint64 m_fileSize;
};

} // namespace TgaFooter
