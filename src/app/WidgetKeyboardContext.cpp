/*
 * Answers the key routing's questions about the focused widget and edits text on its behalf. Focus
 * is read from Qt at each call; the one thing remembered is the object in which an input method is
 * composing, which noteInputMethodEvent maintains from the events KeyMonitor passes on.
 */
#include "app/WidgetKeyboardContext.h"

#include "Platform/KeyInput.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

KeyboardContext::FocusKind WidgetKeyboardContext::kindOf(const QWidget *widget)
{
    if (!widget)
        return FocusKind::none;
    // An embedded line edit hands its focus to the spin box or combo box around it, so those are
    // tested as well. A read-only line edit still counts as a text field.
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return FocusKind::textField;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget); combo && combo->isEditable())
        return FocusKind::textField;
    // QPlainTextEdit and QTextEdit are unrelated editor classes in Qt, so each needs its own cast.
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return plain->isReadOnly() ? FocusKind::readOnlyTextView : FocusKind::editableTextView;
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return rich->isReadOnly() ? FocusKind::readOnlyTextView : FocusKind::editableTextView;
    return FocusKind::none;
}

KeyboardContext::FocusKind WidgetKeyboardContext::focusKind() const
{
    return kindOf(QApplication::focusWidget());
}

bool WidgetKeyboardContext::isComposing() const
{
    // The first test matters when nothing has the focus: two null pointers would otherwise compare
    // equal and report a composition.
    return m_composingIn && m_composingIn == QGuiApplication::focusObject();
}

bool WidgetKeyboardContext::isFunctionKeyHeld() const
{
    // Asks the window system, so a release that reached another window is seen too.
    return KeyInputMapping::isFunctionStandIn(QGuiApplication::queryKeyboardModifiers());
}

void WidgetKeyboardContext::resignTextFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && kindOf(focus) != FocusKind::none)
        focus->clearFocus(); // the window itself then receives the keys
}

bool WidgetKeyboardContext::insertLineBreak()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        if (!plain->isReadOnly())
            plain->insertPlainText(QStringLiteral("\n"));
        // A read-only view also returns true, though nothing was inserted; false means that no
        // multi-line text widget has the focus.
        return true;
    }
    if (auto *rich = qobject_cast<QTextEdit *>(focus)) {
        if (!rich->isReadOnly())
            rich->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    return false;
}

bool WidgetKeyboardContext::insertTextForTyping(const QString &text, bool editorShown)
{
    auto *target = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    // Focus in a line edit or a read-only view leads here too, so with the editor shown the text
    // goes to the editor and the focus moves there.
    if (!target || target->isReadOnly()) {
        target = nullptr;
        QWidget *window = QApplication::activeWindow();
        // The editor's text is found by its name in the window that has the keyboard.
        if (editorShown && window)
            target = window->findChild<QPlainTextEdit *>(QStringLiteral("QuorinEditorText"));
        if (!target || target->isReadOnly() || !target->isVisible())
            return false;
        target->setFocus(Qt::OtherFocusReason);
        // Qt may not grant the focus at once; then nothing is inserted and the caller gets false.
        if (!target->hasFocus())
            return false;
    }
    // Typed like a key: the edit reaches the editor's buffer the way typing does.
    target->insertPlainText(text);
    return true;
}

void WidgetKeyboardContext::noteInputMethodEvent(QObject *receiver, const QInputMethodEvent &event)
{
    // The application filter sees input method events for other objects too; only those for the
    // focus object count.
    if (receiver != QGuiApplication::focusObject())
        return;
    // Preedit text such as "ni" marks the receiver as composing, and the next event with an empty
    // preedit clears the mark.
    if (!event.preeditString().isEmpty())
        m_composingIn = receiver;
    else if (m_composingIn == receiver)
        m_composingIn = nullptr; // committed or cancelled
}
