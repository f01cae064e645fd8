#pragma once
// Command-line words as a POSIX shell reads them back, for the command the browser copies: a
// pasted line must give the program the same words and never run anything else, whatever a
// mod's id holds.

#include <string>
#include <string_view>

namespace kelm_cli::tui::browser::app {

// A word holding a character the shell treats specially ($, `, \, !, ;, |, &, <, >, (, ), ' or ")
// in single quotes, each ' written as '\''; else a word holding white space in double quotes;
// else the word as it is.
std::string shell_word(std::string_view word);

}  // namespace kelm_cli::tui::browser::app
