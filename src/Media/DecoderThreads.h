// How many pictures a player's decoder works on at once. FFmpeg's decoders (GStreamer's avdec_*)
// decode a frame on each of their frame threads, a thread more than the machine has cores: each
// thread holds a picture of its own beside those the stream refers back to, so that at 8K on eight
// cores they held 2 GB where one thread held a few hundred MB. Those pictures are charged to the
// same budget as the ones the stream makes its decoder hold (`decodedPicturesBudget`), as many as
// each thread past the first keeps (`picturesPerFrameThread`): a decoder gets as many frame threads
// as the budget has room for beside the stream's own pictures, as its sequence parameter set
// states them (or, before one is read, as many as x264 ever makes a decoder hold), and at most a
// thread more than the cores the process may run on; one that has room for no more than one
// decodes each picture on the threads of its slices alone, which hold no picture of their own.
// x264 writes one slice a picture: for its 8K, slice threads alone decode on one core.
#pragma once

#include "Services/Preview/CodedPictureHeaders.h"

#include <QtGlobal>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstStructure GstStructure;

namespace DecoderThreads {

// The pictures a stream is taken to make its decoder hold before a parameter set says how many:
// x264's most (16 references, 2 held back for their order, and the one decoded).
constexpr quint64 assumedHeldPictures = 19;

// The bytes of a picture of the caps' size, by their chroma format and bit depth where they
// state them (4:2:0 of 8 bits where not); 0 when they state no size.
qint64 pictureBytes(const GstStructure *caps);
// Sets the decoder's threads for the pictures its caps state and those its stream makes it hold
// (`held`, none where no parameter set has said), before it opens its coding with them; a decoder
// that chooses no threads of this kind is left as it is. Gives the pictures its frame threads past
// the first keep, which every parameter set after this is charged too.
quint64 fit(GstElement *decoder, const GstStructure *caps, std::optional<CodedPictureHeaders::HeldPictures> held);

} // namespace DecoderThreads
