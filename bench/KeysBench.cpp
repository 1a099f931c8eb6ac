// `quorin-bench keys DIR`: 2,000 presses of Down, Page Down, Space, End and Home through the key
// routing into the window's left pane listing DIR (offscreen); each is timed from the key until
// the pane's list has painted the frame that follows it.
#include "BenchMode.h"
#include "PaneWait.h"

#include "Platform/KeyInput.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "Views/FilerListView.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTextStream>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int presses = 2000;
// Turns of the event loop a key's frame may take before the key counts as painting nothing.
constexpr int turnLimit = 50;

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QString summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return QString::asprintf("median %6.3f ms   p99 %6.3f ms   worst %6.3f ms", at(0.5), at(0.99), values.back());
}

int runKeys(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    if (args.size() != 1) {
        err << "usage: quorin-bench keys DIR\n";
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath();
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    SettingsStore::shared().set(QStringLiteral("startupDirectory"), folder);
    QuorinApp quorin;
    quorin.show();
    AppState &state = quorin.state();
    if (!PaneWait::listed(state, PaneSide::left) || !PaneWait::listed(state, PaneSide::right)) {
        err << "the listing did not arrive\n";
        return 1;
    }
    FilerListView *list = quorin.window().rootView()->pane(PaneSide::left)->findChild<FilerListView *>();
    if (!list) {
        err << "no file list in the left pane\n";
        return 1;
    }
    state.setFocusedSide(PaneSide::left);
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    struct Key {
        const char *name;
        int code;
        QString text;
    };
    const Key cycle[] = {{"Down", Qt::Key_Down, {}},         {"Page Down", Qt::Key_PageDown, {}},
                         {"Space", Qt::Key_Space, QStringLiteral(" ")}, {"Down", Qt::Key_Down, {}},
                         {"Space", Qt::Key_Space, QStringLiteral(" ")}, {"End", Qt::Key_End, {}},
                         {"Page Down", Qt::Key_PageDown, {}}, {"Home", Qt::Key_Home, {}}};
    std::vector<double> all;
    int unpainted = 0;
    for (int i = 0; i < presses; ++i) {
        const Key &key = cycle[i % std::size(cycle)];
        const KeyInput input = KeyInput::fromQt(key.code, Qt::NoModifier, key.text);
        const int before = counter.paints;
        QElapsedTimer timer;
        timer.start();
        state.handleKeyEvent(input);
        for (int turn = 0; turn < turnLimit && counter.paints == before; ++turn)
            QCoreApplication::processEvents();
        if (counter.paints == before)
            ++unpainted;
        all.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    out << "folder: " << folder << " (" << state.entries(PaneSide::left).size() << " rows with \"..\")\n";
    out << presses << " keys (Down, Page Down, Space, End, Home), key to painted frame:\n";
    out << "  " << summary(all) << "\n";
    // Page Down at the end of the list changes nothing and paints nothing; it is timed all the same.
    out << "  keys that painted nothing: " << unpainted << "\n";
    return 0;
}

const BenchMode::Registration keysMode(QStringLiteral("keys"),
                                       QStringLiteral("keys DIR      key to painted frame for 2,000 keys in the folder's pane"),
                                       runKeys, BenchMode::Needs::widgets);

} // namespace
