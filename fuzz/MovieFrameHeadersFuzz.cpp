// Movie frames as the player's decoders get them: every coding's header reader over any bytes.
#include "Services/Preview/MovieFrameHeaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView frame(reinterpret_cast<const char *>(data), qsizetype(size));
    using MovieFrameHeaders::Coding;
    for (const Coding coding : {Coding::jpeg, Coding::png, Coding::bmp, Coding::prores, Coding::dnxhd})
        if (const auto pixels = MovieFrameHeaders::statedPixels(coding, frame); !pixels || *pixels < 0)
            std::abort();
    return 0;
}
