/*
 * Supplies the bindings that turn one shared prompt box into four different prompts. Each binding
 * holds four callbacks: build the texts, read the field's value, store an edit and confirm. The
 * views add nothing but their binding and the standard width. Values live in FileOperations or,
 * for the ZIP name, in Archives, so a prompt keeps no copy of its own.
 */
#include "Views/FileOperations/NamePromptViews.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "State/AppState.h"

namespace {

// The callbacks refer to the state and its FileOperations rather than copying them, so both must
// outlive the view. The local reference may go out of scope, because capturing it by reference
// binds to the object behind it.
PromptBox::Binding renameBinding(AppState &state)
{
    FileOperations &ops = state.fileOperations();
    return {
        [&state, &ops] {
            // The texts are given by position: title, information lines, label, placeholder,
            // warning, hint. The empty braces hold the place of the warning, and without them the
            // hint would land in its slot.
            return PromptBoxContent{state.localized(QStringLiteral("RENAME")),
                                    {state.localized(QStringLiteral("From: %1")).arg(ops.renameSourceName.get())},
                                    state.localized(QStringLiteral("To:")),
                                    state.localized(QStringLiteral("prompt.new_name")),
                                    {},
                                    state.localized(QStringLiteral("prompt.rename_hint"))};
        },
        [&ops] { return ops.renameName.get(); },
        [&ops](const QString &text) { ops.renameName = text; },
        [&ops] { ops.confirmRename(); },
    };
}

// Serves both new files and new folders. The kind is read each time the texts are built, not when
// the view is constructed, so title, placeholder and hint follow the state together.
PromptBox::Binding createItemBinding(AppState &state)
{
    FileOperations &ops = state.fileOperations();
    return {
        [&state, &ops] {
            const bool file = ops.createItemKind.get() == CreateItemKind::file;
            // The titles are the commands' own names and stay as they are in every language.
            return PromptBoxContent{file ? QStringLiteral("NEW FILE") : QStringLiteral("MKDIR"),
                                    {state.localized(QStringLiteral("Parent: %1")).arg(ops.createItemParentPath.get())},
                                    state.localized(QStringLiteral("Name:")),
                                    state.localized(file ? QStringLiteral("prompt.file_name") : QStringLiteral("prompt.folder_name")),
                                    {},
                                    state.localized(file ? QStringLiteral("prompt.create_file") : QStringLiteral("prompt.create_folder"))};
        },
        [&ops] { return ops.createItemName.get(); },
        [&ops](const QString &text) { ops.createItemName = text; },
        [&ops] { ops.confirmCreateItem(); },
    };
}

// Here the information line is a fixed example rather than a value from the state, so the text
// callback needs only the state for its translations.
PromptBox::Binding wildcardBinding(AppState &state)
{
    FileOperations &ops = state.fileOperations();
    return {
        [&state] {
            return PromptBoxContent{state.localized(QStringLiteral("WILDCARD TAG")),
                                    {state.localized(QStringLiteral("prompt.wild_example"))},
                                    state.localized(QStringLiteral("Pattern:")),
                                    state.localized(QStringLiteral("*.*")),
                                    {},
                                    state.localized(QStringLiteral("prompt.wild_hint"))};
        },
        [&ops] { return ops.wildcardPattern.get(); },
        [&ops](const QString &text) { ops.wildcardPattern = text; },
        [&ops] { ops.confirmWildcardTag(); },
    };
}

// The one binding here that works on Archives and can show a warning. It has no information lines,
// hence the empty second slot.
PromptBox::Binding zipNameBinding(AppState &state)
{
    Archives &archives = state.archives();
    return {
        [&state, &archives] {
            return PromptBoxContent{state.localized(QStringLiteral("ZIP")),
                                    {},
                                    state.localized(QStringLiteral("Name:")),
                                    state.localized(QStringLiteral("prompt.zip_name")),
                                    archives.zipNameWarning.get(),
                                    state.localized(QStringLiteral("prompt.zip_hint"))};
        },
        [&archives] { return archives.zipNameText.get(); },
        [&archives](const QString &text) {
            // An edit also clears the warning, since it was about the earlier name and no longer
            // applies to the text in the field.
            archives.zipNameText = text;
            archives.zipNameWarning = QString();
        },
        [&archives] { archives.confirmZipName(); },
    };
}

} // namespace

ZipNamePromptView::ZipNamePromptView(AppState &state, QWidget *parent)
    : PromptBox(state, zipNameBinding(state), standardWidth, parent)
{
}

RenamePromptView::RenamePromptView(AppState &state, QWidget *parent)
    : PromptBox(state, renameBinding(state), standardWidth, parent)
{
}

CreateItemPromptView::CreateItemPromptView(AppState &state, QWidget *parent)
    : PromptBox(state, createItemBinding(state), standardWidth, parent)
{
}

WildcardTagPromptView::WildcardTagPromptView(AppState &state, QWidget *parent)
    : PromptBox(state, wildcardBinding(state), standardWidth, parent)
{
}
