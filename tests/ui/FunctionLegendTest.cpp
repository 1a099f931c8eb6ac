/*
 * Checks the key legend first as plain functions, then against live state and as a widget. The
 * first tests pick a row from the modifier keys and turn a set of facts into a list of dimmed
 * keys, with no application state involved. The later ones derive those facts, the mode indicators
 * and the toggles from an AppState, where the focused pane decides what counts. The last one
 * clicks in the toolbar view and reads the result back from that same state.
 */
#include "PaneFixture.h"
#include "Theme/ColorTheme.h"
#include "Views/FunctionLegend.h"
#include "Views/FunctionToolbarView.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Gallery/Gallery.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace FunctionLegend;

namespace {

// The key texts of a row whose items are dimmed for the facts.
QStringList dimmed(Row row, const Facts &facts)
{
    QStringList out;
    for (const Item &item : items(row))
        if (!isEnabled(item.predicate, facts))
            out << item.key;
    return out;
}

// Joins the rows in a fixed order, function keys, Shift, then letters, so each expected list below
// must follow it.
QStringList dimmedEverywhere(const Facts &facts)
{
    return dimmed(Row::functionKeys, facts) + dimmed(Row::shift, facts) + dimmed(Row::letters, facts);
}

} // namespace

TEST(FunctionLegend, RowFollowsFnThenShift)
{
    EXPECT_EQ(row(false, false), Row::letters);
    EXPECT_EQ(row(false, true), Row::shift);
    EXPECT_EQ(row(true, false), Row::functionKeys);
    EXPECT_EQ(row(true, true), Row::functionKeys) << "Fn wins over Shift";
    EXPECT_EQ(items(Row::functionKeys).size(), 6);
    EXPECT_EQ(items(Row::shift).size(), 9);
    EXPECT_EQ(items(Row::letters).size(), 24);

    // The four values fit 20 for Fn, 10 for Shift and a last digit for the language: Fn, Shift and
    // German give 20 + 10 + 3 = 33.
    EXPECT_EQ(scrollEpoch(false, false, AppLanguage::system), 0);
    EXPECT_EQ(scrollEpoch(true, false, AppLanguage::japanese), 21);
    EXPECT_EQ(scrollEpoch(true, true, AppLanguage::german), 33);
    EXPECT_EQ(scrollEpoch(false, true, AppLanguage::english), 12);
}

TEST(FunctionLegend, DimmedItemsForEachKindOfLocation)
{
    const QString shift = QString(QChar(0x21E7));
    EXPECT_TRUE(dimmedEverywhere(Facts{}).isEmpty()) << "a local folder dims nothing";

    Facts zip;
    zip.archive = true;
    EXPECT_EQ(dimmedEverywhere(zip),
              (QStringList{"F4", "F7", shift + "O", "N", "K", "I", "A", "X", "Z", "E", "T", "U"}));

    // Blocking move and delete on top of the zip facts adds five keys, F6, F8, Shift+D, M and D,
    // and takes none away.
    Facts tar = zip;
    tar.moveBlocked = tar.deleteBlocked = true;
    EXPECT_EQ(dimmedEverywhere(tar), (QStringList{"F4", "F6", "F7", "F8", shift + "D", shift + "O", "M", "D", "N", "K",
                                                  "I", "A", "X", "Z", "E", "T", "U"}));

    Facts ftp;
    ftp.ftp = ftp.moveBlocked = true;
    EXPECT_EQ(dimmedEverywhere(ftp), (QStringList{"F6", shift + "O", "M", "A", "X", "Z", "T", "U", "Y"}));

    Facts noGallery;
    noGallery.canToggleGallery = false;
    EXPECT_EQ(dimmedEverywhere(noGallery), QStringList{"G"});
}

TEST(FunctionLegend, FactsComeFromTheFocusedFilePane)
{
    PaneFixture f;
    AppState &s = *f.state;
    s.setLocation(FilerLocation::zip(f.dir("x.tar.gz"), ""), PaneSide::left);
    Facts facts = FunctionLegend::facts(s);
    EXPECT_TRUE(facts.archive);
    EXPECT_FALSE(facts.ftp);
    EXPECT_TRUE(facts.moveBlocked);
    EXPECT_TRUE(facts.deleteBlocked);

    // Only the archive's name differs from the case above, and that alone unblocks move and
    // delete.
    s.setLocation(FilerLocation::zip(f.dir("x.zip"), ""), PaneSide::left);
    facts = FunctionLegend::facts(s);
    EXPECT_TRUE(facts.archive);
    EXPECT_FALSE(facts.moveBlocked);
    EXPECT_FALSE(facts.deleteBlocked);

    // The editor pane has the focus: no file pane, so neither location test holds.
    s.applyLayoutMode(LayoutMode::dualFiler);
    // The left pane still holds a tar, so facts read from the wrong pane would come out true.
    s.setLocation(FilerLocation::zip(f.dir("x.tar"), ""), PaneSide::left);
    s.setDualContent(DualPaneContent::editor, PaneSide::right);
    s.setFocusedSide(PaneSide::right);
    ASSERT_FALSE(s.focusedFilerSide().has_value());
    facts = FunctionLegend::facts(s);
    EXPECT_FALSE(facts.archive);
    EXPECT_FALSE(facts.moveBlocked);
    EXPECT_FALSE(facts.deleteBlocked);
}

TEST(FunctionLegend, ModeIndicatorsInTableOrderAndTheToggles)
{
    PaneFixture f;
    AppState &s = *f.state;
    EXPECT_TRUE(modeIndicatorKeys(s).isEmpty());
    // The flags are raised in another order than the expected keys, so the list can't simply
    // follow the order of the calls.
    s.fileOperations().isWildcardPromptOpen = true;
    s.isSortPickerOpen = true;
    s.fileSearch().isFileSearchMode = true;
    s.gallery().leftGallery = true;
    EXPECT_EQ(modeIndicatorKeys(s), (QStringList{"status.search", "status.sort", "status.gallery", "status.wild"}));

    const auto texts = [&] {
        QStringList out;
        for (const Toggle &t : toggles(s))
            out << t.text + (t.active ? "+" : "-");
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"PREV:OFF-", ".*:OFF-", "EXT:SYS-"}));
    // The refresh runs while hidden files are still off, so the count below leaves .hidden out and
    // the toggle must add exactly one entry.
    f.dir.file(".hidden", "h");
    s.refreshAllFilers(false);
    const int before = int(s.entries(PaneSide::left).size());
    runToggle(s, Toggle::Which::preview);
    runToggle(s, Toggle::Which::hiddenFiles);
    runToggle(s, Toggle::Which::extensions);
    EXPECT_EQ(texts(), (QStringList{"PREV:ON+", ".*:ON+", "EXT:ALL+"}));
    EXPECT_EQ(f.settings.store().boolean("alwaysPreviewMode"), true);
    EXPECT_EQ(int(s.entries(PaneSide::left).size()), before + 1) << "showing hidden files lists the pane again";
}

TEST(FunctionLegendWidget, ClickingAToggleFlipsItsSetting)
{
    PaneFixture f;
    AppState &s = *f.state;
    FunctionToolbarView legend(s);
    legend.setFont(DOSTheme::font());
    legend.resize(1100, legend.sizeHint().height());
    legend.show();
    const QList<QRectF> chips = legend.modeArea()->toggleRects();
    ASSERT_EQ(chips.size(), 3);
    QTest::mouseClick(legend.modeArea(), Qt::LeftButton, {}, chips[0].center().toPoint());
    EXPECT_TRUE(s.alwaysPreviewMode());
    QTest::mouseClick(legend.itemArea()->row(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(s.alwaysPreviewMode()) << "the key legends take no clicks";

    // The F-key row is narrower than the letter row and is laid out at its own width.
    const int letters = legend.itemArea()->row()->sizeHint().width();
    // The letter row's width is read before Fn goes down. The new layout may come a little later,
    // so the width is polled.
    s.isFunctionKeyDown = true;
    EXPECT_TRUE(waitUntil([&] { return legend.itemArea()->row()->width() < letters; }));
}
