// The application, quit through its quit gate while a movie plays in its viewer: the core test
// starts it on a folder holding the movie and reads how its end went. It ends as the program's
// main does, through its own end of run.
// Arguments: the folder and the movie's name in it. Once the movie plays, the probe holds the next
// picture that the player's decoder hands on where it stands, as a decoder of a large picture stays
// on its frame for seconds, until its standard input ends; then it writes "playing" on its
// standard output and asks to quit. Once its event loop has returned it writes "window gone", and
// once its end of run is done "ended". Exit status 0 when everything ended, 4 when the end had to
// leave something running, 3 when the movie did not play. The run's private temporary folder holds
// a file meanwhile, as it holds a movie taken out of an archive: "temporary <path>" names it.
#include "Platform/MediaBackend.h"
#include "Platform/PrivateTempFolder.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerBody.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"
#include "app/RunEnd.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <gst/gst.h>

namespace {

VideoPreviewView *videoOf(QuorinApp &quorin)
{
    auto *pane = qobject_cast<EditorPaneView *>(quorin.window().rootView()->pane(PaneSide::right));
    return pane && pane->body() ? pane->body()->video() : nullptr;
}

// A tracer that holds the streaming thread of the first decoder that hands a picture on once it is
// armed, until the standard input ends: the decoder's input stays locked meanwhile, as while it
// decodes a frame, and stopping its pipeline waits for it.
struct Holder {
    GstTracer parent;
};
struct HolderClass {
    GstTracerClass parent;
};
G_DEFINE_TYPE(Holder, quorin_quit_probe_holder, GST_TYPE_TRACER)
void quorin_quit_probe_holder_class_init(HolderClass *) {}
void quorin_quit_probe_holder_init(Holder *) {}

std::atomic<bool> armed{false};
std::atomic<bool> holding{false};

void pushed(GstTracer *, guint64, GstPad *pad, GstBuffer *)
{
    if (!armed || holding)
        return;
    GstElement *element = gst_pad_get_parent_element(pad);
    const char *klass = element ? gst_element_get_metadata(element, GST_ELEMENT_METADATA_KLASS) : nullptr;
    const bool decoder = klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video");
    if (element)
        gst_object_unref(element);
    if (!decoder || holding.exchange(true))
        return;
    char byte;
    for (ssize_t got = 1; got > 0 || (got < 0 && errno == EINTR);)
        got = ::read(STDIN_FILENO, &byte, 1);
}

void holdDecoders()
{
    gst_init(nullptr, nullptr);
    auto *tracer = static_cast<GstTracer *>(g_object_new(quorin_quit_probe_holder_get_type(), nullptr));
    gst_tracing_register_hook(tracer, "pad-push-pre", G_CALLBACK(pushed));
}

void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Return on the movie once its row is listed, its play button pressed once the player has it, and
// the quit asked once it plays and its decoder is held. Runs the event loop until the window is
// gone; false when the movie did not play.
bool quitWhilePlaying(QApplication &app, QuorinApp &quorin, const QString &movie)
{
    AppState &state = quorin.state();
    bool opened = false;
    bool pressed = false;
    bool played = false;
    QTimer step;
    step.setInterval(20);
    QObject::connect(&step, &QTimer::timeout, &step, [&] {
        if (!opened) {
            const QList<FileEntry> rows = state.displayedEntries(PaneSide::left);
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i].name == movie) {
                    state.setFocusedSide(PaneSide::left);
                    state.setSelection(i, PaneSide::left, true);
                    state.handleKeyEvent(KeyInput::fromQt(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
                    opened = true;
                }
            return;
        }
        VideoPreviewView *video = videoOf(quorin);
        QObject *player = video ? video->player() : nullptr;
        if (!player)
            return;
        // QMediaPlayer's states: 1 playing; its statuses: 2 loaded, 5 buffered.
        const int status = player->property("mediaStatus").toInt();
        if (!pressed && video->playButton()->isEnabled() && (status == 2 || status == 5)) {
            video->playButton()->click();
            pressed = true;
        } else if (pressed && player->property("playbackState").toInt() == 1) {
            armed = true;
            if (!holding)
                return;
            step.stop();
            played = true;
            say("playing");
            AppTerminationGate::terminate();
        }
    });
    step.start();
    app.exec();
    return played;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    MediaBackend::choose();
    holdDecoders();
    bool stillRuns = false;
    {
        QApplication app(argc, argv);
        // Never the settings of whoever runs the tests.
        QStandardPaths::setTestModeEnabled(true);
        SettingsStore::replaceShared(std::make_shared<SettingsStore>());
        SettingsStore::shared().set(QStringLiteral("startupDirectory"), QString::fromLocal8Bit(argv[1]));
        const QString resting =
            PrivateTempFolder::createFile(PrivateTempFolder::folder(QStringLiteral("movie")), QStringLiteral("resting"), "x");
        say(("temporary " + resting.toLocal8Bit()).constData());
        {
            QuorinApp quorin;
            quorin.show();
            if (!quitWhilePlaying(app, quorin, QString::fromLocal8Bit(argv[2])))
                return 3;
            say("window gone");
            stillRuns = !RunEnd::finishBackgroundWork();
        }
        say("ended");
        RunEnd::endWithoutWaitingForPlayers(0, !stillRuns);
    }
    if (stillRuns) {
        std::fflush(nullptr);
        std::_Exit(4);
    }
    return 0;
}
