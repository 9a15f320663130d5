// Lets a start-up test run the program with one of its resources missing.
#pragma once

namespace shell {

enum class Resources {
    All,        // the program's own table
    NoPictures, // no bitmaps and no icon: every picture load fails
    NoMenu,     // no menu bar: the main window cannot be created
    NoInfoBox,  // no Targetting box template
};

// The table that ProgramResources returns from now on.
void UseResources(Resources resources);

} // namespace shell
