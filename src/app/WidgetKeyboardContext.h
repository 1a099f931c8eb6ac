// The keyboard facts of the widgets for the key routing: which kind of text input has the
// keyboard, whether an input method composes in it, and the modifiers the window system holds.
#pragma once

#include "Platform/KeyboardContext.h"

#include <QPointer>

class QInputMethodEvent;
class QObject;
class QWidget;

class WidgetKeyboardContext : public KeyboardContext {
public:
    FocusKind focusKind() const override;
    bool isComposing() const override;
    bool isFunctionKeyHeld() const override;
    void resignTextFocus() override;
    bool insertLineBreak() override;
    bool insertTextForTyping(const QString &text, bool editorShown) override;

    // Fed with every input-method event of the application: remembers which input holds
    // uncommitted text, since no widget can be asked for it afterwards.
    void noteInputMethodEvent(QObject *receiver, const QInputMethodEvent &event);

    static FocusKind kindOf(const QWidget *widget);

private:
    QPointer<QObject> m_composingIn;
};
