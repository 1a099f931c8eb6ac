// The folder tree a pane shows in tree mode: its expanded folders, rows and cursor.
#pragma once

struct TreeSession {
};
