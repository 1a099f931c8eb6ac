// The one-field prompts of the file operations in the prompt box: the new name of an entry, the
// name of a new file or folder, the pattern of wildcard tagging, and the name of a new ZIP.
#pragma once

#include "Views/PromptBox.h"

class RenamePromptView : public PromptBox {
    Q_OBJECT
public:
    RenamePromptView(AppState &state, QWidget *parent);
};

class CreateItemPromptView : public PromptBox {
    Q_OBJECT
public:
    CreateItemPromptView(AppState &state, QWidget *parent);
};

class WildcardTagPromptView : public PromptBox {
    Q_OBJECT
public:
    WildcardTagPromptView(AppState &state, QWidget *parent);
};

class ZipNamePromptView : public PromptBox {
    Q_OBJECT
public:
    ZipNamePromptView(AppState &state, QWidget *parent);
};
