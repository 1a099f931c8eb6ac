// What the key routing needs of the window it runs in: which kind of widget has the keyboard,
// whether an input method is composing there, whether the Fn stand-in is held right now, and
// the two things the routing asks of the focused text. The window provides it; tests fake it.
#pragma once

class QString;

class KeyboardContext {
public:
    enum class FocusKind {
        none,             // no text input has the keyboard
        textField,        // a one-line field that is being edited
        editableTextView, // a multi-line text the user can change
        readOnlyTextView, // a multi-line text the user can only select
    };

    virtual ~KeyboardContext() = default;

    virtual FocusKind focusKind() const = 0;
    // The focused text input holds uncommitted (marked) input-method text.
    virtual bool isComposing() const = 0;
    // The Fn stand-in (Alt alone) as the keyboard holds it now, not as the last event said.
    virtual bool isFunctionKeyHeld() const = 0;
    // Takes the keyboard from a text field or text view and leaves it with the window.
    virtual void resignTextFocus() = 0;
    // Types a line break into the focused text view; false when no text view has the keyboard.
    virtual bool insertLineBreak() = 0;
    // Types the text at the selection of the focused editable text view, or, when there is
    // none and the editor is shown, of the editor's text (which then takes the keyboard);
    // false when neither can take it.
    virtual bool insertTextForTyping(const QString &text, bool editorShown) = 0;
};
