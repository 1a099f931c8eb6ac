// Holds every picture the player's decoders are given within the pixel limit: the player decodes
// a picture at the size its stream or its headers state, whatever its bytes hold, and a movie may
// state another size anywhere in the file (a parser's caps change mid-stream, a later MJPEG frame,
// VP8 key frame or H.264 sequence parameter set states its own). Each video or picture decoder
// GStreamer makes in this process gets a probe on its input, which reads what each caps event and
// frame states as the coding's decoders do (`MovieFrameHeaders`, one reader for each input): a
// caps event, codec data or frame stating more pixels than the limit (or making the decoder hold
// pictures past the memory budget), or anything of a coding whose frames state their own size in
// a header not read here, is dropped before the decoder sees it, and the stream fails: with an
// error whose text is `refusal()` for a size past the limit, `codingRefusal()` for such a coding.
// Each video parser gets the same probe, for sizes alone: one that drops what it cannot follow
// would otherwise keep a refused header, and all after it, from the decoder's probe. The input of
// an element that frames it itself (every parser; a decoder not told its input is parsed, as
// GStreamer's JPEG decoder on raw MJPEG) is read as one stream across its buffers, as that element
// cuts it, and its end too: such a decoder decodes what it holds when the stream ends. Each picture
// sink put in a bin is told to show every picture it gets, however late, and to ask no decoder to
// drop any: where a decoder cannot keep its movie's pace, the pictures follow at the decoder's.
#pragma once

#include <QString>
#include <functional>

typedef struct _GstElement GstElement;

namespace FrameGuard {
// Once, after GStreamer is initialised or on the way to it; any thread.
void install();
// The pipeline GStreamer makes on this thread while `make` runs (a player makes its own as it is
// made), with a reference for the caller; null if none.
GstElement *pipelineMadeBy(const std::function<void()> &make);
// The error text of a stream refused for its pictures' size.
QString refusal();
// How many streams were refused for their pictures' size so far, in all players: a decoding bin
// that is still choosing its decoders takes their errors for its own and the stream's error text
// may not come.
quint64 sizeRefusals();
// The same for streams refused for their coding.
QString codingRefusal();
quint64 codingRefusals();
} // namespace FrameGuard
