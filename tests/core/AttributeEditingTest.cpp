// Attribute editing: the prompt's opening with one and with several targets, the field cursor,
// the refusals, and the writing of the changed fields only, with each target's set-id and sticky
// bits kept.
#include "FileOperationsFixture.h"
#include "KeyBench.h"
#include "Models/Paths.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link is reported with its own mode and times, not those of the file it
// points to. A failed call marks the test as failed but does not stop it.
struct stat statusOf(const QString &path)
{
    // Zeroed first because the struct is returned even when lstat fails; a caller then sees mode 0
    // and time 0 instead of stack garbage.
    struct stat st = {};
    if (::lstat(Paths::toNative(path).constData(), &st) != 0)
        ADD_FAILURE() << "lstat failed for " << path.toStdString();
    return st;
}
// The mask drops the file type and keeps set-id, sticky and rwx bits: a regular file's 0100640
// becomes 0640, a set-user-ID one's 0104640 becomes 04640.
mode_t modeOf(const QString &path) { return statusOf(path).st_mode & 07777; }
qint64 mtimeNanos(const QString &path)
{
    const struct stat st = statusOf(path);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits;
    // present-day times, about 1.7e18 ns, fit.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
// The text carries no zone and is read as local time. It must have three digits of milliseconds,
// or the result is an invalid QDateTime.
QDateTime local(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz"); }

class Attributes : public FileOperationsTest {
protected:
    void SetUp() override
    {
        // The files differ in chosen ways: b.txt from a.txt in mode and second, c.txt from a.txt
        // in milliseconds alone, and s.bin from c.txt in the set-user-ID bit alone.
        const struct {
            const char *name;
            mode_t mode;
            const char *mtime;
        } files[] = {
            {"a.txt", 0640, "2023-05-06 07:08:09.123"},
            {"b.txt", 0604, "2023-05-06 07:08:10.456"},
            {"c.txt", 0640, "2023-05-06 07:08:09.000"},
            {"s.bin", 04640, "2023-05-06 07:08:09.000"},
        };
        // The time is set after the content is written, as writing would move it, and the listing
        // comes last so that the pane holds the final modes and times.
        for (const auto &f : files) {
            dir.file(f.name, "x");
            dir.setMode(f.name, f.mode);
            dir.setModificationTime(f.name, local(f.mtime));
        }
        list();
    }
    // Old tags are cleared first, so that one row's targets do not reach the next. With nothing
    // tagged and no mouse selection, the item under the cursor is the target.
    void openOn(const QStringList &tagged, const QString &cursor = "a.txt")
    {
        state->setTags({}, PaneSide::left);
        tag(tagged);
        putCursorOn(cursor);
        ops().beginAttributePrompt();
        // A failed ASSERT returns from this helper only; the calling test runs on with the prompt
        // closed.
        ASSERT_TRUE(ops().isAttributePromptOpen) << error().toStdString();
    }
    bool key(const KeyInput &k) { return state->handleKeyEvent(k); }
    void typeDigits(const char *digits)
    {
        // Counts on Qt's digit key codes being consecutive: '4' is sent as Key_0 + 4 with the text
        // "4". Characters other than 0 to 9 would give wrong keys.
        for (const char *d = digits; *d; ++d)
            key(press(Qt::Key_0 + (*d - '0'), {}, QString(QLatin1Char(*d))));
    }
};

} // namespace

TEST_F(Attributes, OpensWithOneOrSeveralTargets)
{
    // Where targets disagree, the old field shows asterisks while the new one still starts from a
    // real value. 0640 and 04640 count as different though both read rw-r-----; times of .123 and
    // .000 in the same second count as equal.
    const struct {
        const char *label;
        QStringList tagged;
        QString summary, oldMode, newMode, oldDate, oldTime;
    } rows[] = {
        {"the cursor file", {}, "a.txt", "rw-r-----", "rw-r-----", "23-05-06", "07:08:09"},
        {"modes and times differ", {"a.txt", "b.txt"}, "2 items", "*********", "rw-r-----", "********", "********"},
        {"equal but for a set-id bit", {"c.txt", "s.bin"}, "2 items", "*********", "rw-r-----", "23-05-06", "07:08:09"},
        {"equal in all", {"a.txt", "c.txt"}, "2 items", "rw-r-----", "rw-r-----", "23-05-06", "07:08:09"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        openOn(row.tagged);
        EXPECT_EQ(ops().attributeTargetSummary.get(), row.summary);
        EXPECT_EQ(ops().attributeOldMode.get(), row.oldMode);
        EXPECT_EQ(ops().attributeNewMode.get(), row.newMode);
        EXPECT_EQ(ops().attributeOldDate.get(), row.oldDate);
        EXPECT_EQ(ops().attributeOldTime.get(), row.oldTime);
        EXPECT_EQ(ops().attributeNewDate.get(), "23-05-06");
        EXPECT_EQ(ops().attributeNewTime.get(), "07:08:09");
        EXPECT_FALSE(ops().attributeOldOwner->isEmpty());
        EXPECT_EQ(ops().attributeFocusField.get(), 0);
        EXPECT_EQ(ops().attributeFieldCursorIndex.get(), 0);
        // Escape has to close the prompt and empty its target list, which also lets the next row
        // open from a clean start.
        ASSERT_TRUE(key(press(Qt::Key_Escape)));
        EXPECT_FALSE(ops().isAttributePromptOpen);
        EXPECT_TRUE(ops().attributeTargetURLs->isEmpty());
    }
}

TEST_F(Attributes, FieldCursorEditing)
{
    using Keys = std::function<void()>;
    const auto right = [this](int times) {
        for (int i = 0; i < times; ++i)
            key(press(Qt::Key_Right));
    };
    const auto space = [this] { key(press(Qt::Key_Space, {}, " ")); };
    const auto down = [this] { key(press(Qt::Key_Down)); };
    // Fields are 0 mode, 1 date, 2 time. In 23-05-06 the separators sit at 2 and 5, so a 9 typed
    // at 2 lands at 3 and gives 23-95-06, with the cursor at 4; ranges are not checked while
    // typing. Space on the 7 of 07 goes 8, 9, 0 without a carry, and the cursor stays.
    const struct {
        const char *label;
        Keys keys;
        QString mode, date, time;
        int field, cursor;
    } rows[] = {
        {"Space on r clears it", [&] { space(); }, "-w-r-----", "23-05-06", "07:08:09", 0, 0},
        {"Space on - at 4 gives w", [&] { right(4); space(); }, "rw-rw----", "23-05-06", "07:08:09", 0, 4},
        {"Right on 8 wraps to 0", [&] { right(9); }, "rw-r-----", "23-05-06", "07:08:09", 0, 0},
        {"Left on 0 wraps to 8", [&] { key(press(Qt::Key_Left)); }, "rw-r-----", "23-05-06", "07:08:09", 0, 8},
        {"digits do nothing in the mode", [&] { typeDigits("7"); }, "rw-r-----", "23-05-06", "07:08:09", 0, 0},
        {"Up from the mode goes to the time", [&] { right(3); key(press(Qt::Key_Up)); }, "rw-r-----", "23-05-06",
         "07:08:09", 2, 0},
        {"Left in the date wraps from 0 to 7", [&] { down(); key(press(Qt::Key_Left)); }, "rw-r-----", "23-05-06",
         "07:08:09", 1, 7},
        {"typed digits skip the separators and wrap", [&] { down(); typeDigits("240131"); }, "rw-r-----", "24-01-31",
         "07:08:09", 1, 0},
        {"a digit on a separator goes to the next digit", [&] { down(); right(2); typeDigits("9"); }, "rw-r-----",
         "23-95-06", "07:08:09", 1, 4},
        {"a digit at 7 sends the cursor to 0", [&] { down(); right(7); typeDigits("1"); }, "rw-r-----", "23-05-01",
         "07:08:09", 1, 0},
        {"Space steps a digit and 9 goes to 0", [&] { down(); down(); right(1); space(); space(); space(); }, "rw-r-----",
         "23-05-06", "00:08:09", 2, 1},
        {"Space on a separator changes nothing", [&] { down(); right(5); space(); }, "rw-r-----", "23-05-06",
         "07:08:09", 1, 5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        openOn({});
        row.keys();
        EXPECT_EQ(ops().attributeNewMode.get(), row.mode);
        EXPECT_EQ(ops().attributeNewDate.get(), row.date);
        EXPECT_EQ(ops().attributeNewTime.get(), row.time);
        EXPECT_EQ(ops().attributeFocusField.get(), row.field);
        EXPECT_EQ(ops().attributeFieldCursorIndex.get(), row.cursor);
        // Closes without writing, so a.txt keeps the attributes that the next row starts from.
        ops().endAttributePrompt();
    }
}

TEST_F(Attributes, RefusalsKeepThePromptAsTyped)
{
    putCursorOn("..");
    ops().beginAttributePrompt();
    EXPECT_FALSE(ops().isAttributePromptOpen);
    EXPECT_EQ(error(), "No item (Space to tag, or select an item)");
    state->errorMessage = std::nullopt;

    openOn({});
    key(press(Qt::Key_Down));
    // Month 13 is accepted by the field and refused at Return.
    typeDigits("241301");
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(error(), "Invalid date/time (yy-MM-dd HH:mm:ss)");
    state->errorMessage = std::nullopt;
    EXPECT_TRUE(ops().isAttributePromptOpen);
    EXPECT_EQ(ops().attributeNewDate.get(), "24-13-01");

    // The date is made valid again so that the mode is the one thing left to refuse. Both are set
    // directly, since digits and Space cannot put a q into the mode.
    ops().attributeNewDate = QStringLiteral("23-05-06");
    ops().attributeNewMode = QStringLiteral("rwq------");
    ops().confirmAttributePrompt();
    EXPECT_EQ(error(), "Invalid mode (use rwxr-xr-x or octal 644)");
    EXPECT_TRUE(ops().isAttributePromptOpen);
    EXPECT_EQ(modeOf(dir("a.txt")), 0640u) << "nothing is written";
}

TEST_F(Attributes, ReturnWritesModeAndDateToEveryTarget)
{
    openOn({"a.txt", "b.txt"});
    key(press(Qt::Key_Right));
    key(press(Qt::Key_Right));
    key(press(Qt::Key_Space, {}, " ")); // owner execute
    key(press(Qt::Key_Down));
    typeDigits("240131");
    key(press(Qt::Key_Down));
    typeDigits("235958");
    key(press(Qt::Key_Return, {}, "\r"));

    EXPECT_EQ(error(), "");
    EXPECT_FALSE(ops().isAttributePromptOpen);
    // Whole seconds are expected: the .123 and .456 the files had are gone once a date or time is
    // written.
    const qint64 expected = local("2024-01-31 23:59:58.000").toMSecsSinceEpoch() * 1000000;
    for (const char *name : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(dir(name)), 0740u) << "every target gets the new mode";
        EXPECT_EQ(mtimeNanos(dir(name)), expected) << "a two-digit year is 20yy";
    }
    EXPECT_EQ(state->entries(PaneSide::left)[rowOf("a.txt")].permissionMode().mid(1), "rwxr-----") << "panes re-listed";
}

TEST_F(Attributes, OnlyTheChangedFieldIsWritten)
{
    // Taken before any edit, to compare with after the times are put back below.
    const qint64 aTime = mtimeNanos(dir("a.txt"));
    const qint64 bTime = mtimeNanos(dir("b.txt"));

    openOn({"a.txt", "b.txt"});
    key(press(Qt::Key_Down));
    // Only the year is typed, but date and time are written as one value, so b.txt loses its own
    // second, 10, and ends equal to a.txt.
    typeDigits("24");
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(modeOf(dir("a.txt")), 0640u);
    EXPECT_EQ(modeOf(dir("b.txt")), 0604u) << "a mode left alone is not the first target's";
    EXPECT_EQ(mtimeNanos(dir("a.txt")), mtimeNanos(dir("b.txt"))) << "the changed date went to both";

    // The first edit moved both times; they are restored so that the mode-only edit can be seen to
    // leave them alone.
    dir.setModificationTime("a.txt", local("2023-05-06 07:08:09.123"));
    dir.setModificationTime("b.txt", local("2023-05-06 07:08:10.456"));
    openOn({"a.txt", "b.txt"});
    key(press(Qt::Key_Space, {}, " "));
    key(press(Qt::Key_Space, {}, " ")); // changed and changed back: no change
    key(press(Qt::Key_Right));
    key(press(Qt::Key_Right));
    key(press(Qt::Key_Space, {}, " "));
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(modeOf(dir("a.txt")), 0740u);
    EXPECT_EQ(modeOf(dir("b.txt")), 0740u);
    EXPECT_EQ(mtimeNanos(dir("a.txt")), aTime) << "the date with its sub-seconds stays";
    EXPECT_EQ(mtimeNanos(dir("b.txt")), bTime);

    // Return without an edit writes nothing at all.
    openOn({"a.txt"});
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(mtimeNanos(dir("a.txt")), aTime);
}

TEST_F(Attributes, SetIdAndStickyBitsOfEachTargetAreKept)
{
    dir.folder("shared");
    dir.setMode("shared", 02775);
    dir.folder("drop");
    dir.setMode("drop", 01777);
    list();
    openOn({}, "shared");
    // The field covers just the nine rwx bits; the rest come from the target, so 02775 becomes
    // 02750.
    ops().attributeNewMode = QStringLiteral("rwxr-x---");
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(modeOf(dir("shared")), 02750u) << "a shared folder keeps set-group-ID";

    // The mouse selection supplies both targets, as openOn tags nothing here. One typed mode must
    // give two results: 01777 becomes 01700 and 04640 becomes 04700.
    state->setMouseSelection(PaneSide::left, {dir("drop"), dir("s.bin")});
    openOn({}, "drop");
    ASSERT_EQ(ops().attributeTargetSummary.get(), "2 items");
    ops().attributeNewMode = QStringLiteral("rwx------");
    key(press(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(modeOf(dir("drop")), 01700u);
    EXPECT_EQ(modeOf(dir("s.bin")), 04700u);
}

TEST_F(Attributes, ALinkKeepsItsModeAndAFailingTargetIsNamed)
{
    dir.symlink("link", dir("c.txt"));
    dir.file("gone.txt", "x");
    list();
    state->setMouseSelection(PaneSide::left, {dir("link"), dir("a.txt"), dir("gone.txt")});
    putCursorOn("a.txt");
    ops().beginAttributePrompt();
    ASSERT_TRUE(ops().isAttributePromptOpen);
    // Removed after the prompt has taken its targets, so the failure arises while writing, not
    // while opening.
    ASSERT_EQ(::unlink(dir.native("gone.txt").constData()), 0);
    ops().attributeNewMode = QStringLiteral("rwxrwxrwx");
    ops().attributeNewDate = QStringLiteral("24-02-03");
    ops().confirmAttributePrompt();

    EXPECT_FALSE(ops().isAttributePromptOpen);
    EXPECT_EQ(modeOf(dir("a.txt")), 0777u) << "the others are changed";
    // A chmod through the link would have given c.txt 0777.
    EXPECT_EQ(modeOf(dir("c.txt")), 0640u) << "the file behind the link is not opened up";
    // The time field was not edited and still holds a.txt's 07:08:09, which goes to the link along
    // with the new date.
    EXPECT_EQ(statusOf(dir("link")).st_mtim.tv_sec, local("2024-02-03 07:08:09.000").toSecsSinceEpoch())
        << "the link's own date is set";
    const QStringList lines = error().split('\n');
    // One line for each target with something to report; a.txt adds none. Asserted, because the
    // lines are indexed next.
    ASSERT_EQ(lines.size(), 2) << error().toStdString();
    EXPECT_TRUE(lines[0].startsWith("gone.txt: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "link: a symbolic link has no mode of its own to change; its mode was left as it is");
}
