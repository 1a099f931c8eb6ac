// The PDF and movie views and the PDF page renderer live in a module of their own (Qt Pdf and Qt
// Multimedia bring some thirty-five libraries, whose loading cost the first frame, which shows
// none of them). The module is loaded the first time a PDF or a movie is previewed, from the
// program's own folder only, on a worker: loading it, and starting the multimedia backend a
// player needs, may take seconds on a cold disk or a first run, and the window must not wait.
// Without it those files are previewed as unknown files are.
// This header names no type of those libraries: the program reaches them through these
// interfaces, which the module implements.
#pragma once

#include <QImage>
#include <functional>

class QAbstractScrollArea;
class QByteArray;
class QColor;
class QObject;
class QPalette;
class QToolButton;
class QWidget;

namespace MediaModule {

// A PDF's pages one under the other, fitted to the view's width. The widget is the view itself.
class PdfView {
public:
    virtual ~PdfView() = default;
    virtual QAbstractScrollArea *widget() = 0;
    // A new document, shown from its top once fitted; empty bytes show none.
    virtual void show(const QByteArray &bytes) = 0;
    virtual bool hasDocument() const = 0;
    // The width the scale was last set for; 0 until a fit.
    virtual double fittedWidth() const = 0;
    virtual double zoomFactor() const = 0;
    virtual void setBackground(const QColor &color) = 0;
    virtual bool scrollToDocumentStart() = 0;
    virtual bool scrollToDocumentEnd() = 0;
    // Whether the document is fitted and shown from its top, so a move stays where it is put; a
    // new document is not until then. `inView` is called each time one comes so far.
    virtual bool isInView() const = 0;
    virtual void setInViewCallback(std::function<void()> inView) = 0;
};

// A video picture above a play button and a position slider, playing at most one movie.
class VideoView {
public:
    virtual ~VideoView() = default;
    virtual QWidget *widget() = 0;
    // A new paused player on the file behind the descriptor (kept open by the caller until
    // detach), or none for -1. A movie with a sound track gets the audio output before it gets
    // the file; one without gets none.
    virtual void attach(int descriptor, bool soundTrack) = 0;
    // The picture shown until the movie's own first picture has come, and whenever the player
    // leaves the picture empty before that: the movie's still, given before or after its file.
    // Given after that picture came, it waits for the next movie, which shows it until its own still.
    virtual void showStill(const QImage &still) = 0;
    virtual void pause() = 0;
    virtual QObject *player() const = 0;
    virtual QObject *audioOutput() const = 0;
    virtual QToolButton *playButton() const = 0;
    virtual void applyTheme(const QColor &background, const QPalette &controls) = 0;
};

// Why the player did not play the movie it was given.
enum class Unplayable {
    failed,         // it could not open or decode it
    tooLarge,       // it refused pictures past the pixel limit
    codingNotGiven, // its pictures are of a coding the player's decoders are not given
};

// What the module offers; the views are owned by their parent widget.
struct Api {
    PdfView *(*createPdfView)(QWidget *parent);
    // pressed is called when the controls are pressed, unplayable when the player cannot open or
    // play the file it was given, with why.
    VideoView *(*createVideoView)(QWidget *parent, std::function<void()> pressed,
                                  std::function<void(Unplayable why)> unplayable);
    // The first page of a PDF, at most longestSide pixels on its longer side, on white; null
    // when the bytes hold no page.
    QImage (*renderFirstPdfPage)(const QByteArray &bytes, int longestSide);
    // Starts the multimedia backend, so that a player made afterwards on the main thread finds it
    // running. Any thread; blocks until it is done.
    void (*preparePlayer)();
    // Whether a player that went is still stopping: its pipeline waits for each decoder to finish
    // the picture it is on. Main thread.
    bool (*playersStopping)();
};

// Loaded at the first call from any thread and kept; nullptr when the module is missing. Blocks
// while the module loads: for workers, and for the main thread once readiness() says so.
const Api *api();
// Whether the module is loaded and a player of it is still stopping (Api::playersStopping); never
// loads the module. Main thread.
bool playersStopping();

// What a preview needs of the module: its views (a PDF), or its views and a running multimedia
// backend (a movie's player).
enum class Need { views, player };
enum class Readiness { loading, ready, missing };

// Main thread; never blocks. The first call for a need starts getting the module ready for it on
// a worker.
Readiness readiness(Need need);
// Main thread: `done` runs on the main thread, while `context` exists, once the need is no longer
// loading; at once when it is not.
void whenSettled(Need need, QObject *context, std::function<void()> done);

// Tests: forgets what was made ready, and runs `gate` on the worker before it gets the module
// ready for a need (a test holds it there to watch the window while the module loads).
void resetForTesting(std::function<void()> gate = {});

} // namespace MediaModule
