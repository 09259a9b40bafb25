#pragma once
// The message table of the audio components: one string table shared by all audio
// classes, numbered 28000 plus a message number.

#include <string>

// The text of message Id (taken as an unsigned 16-bit number); empty when there is none.
// Texts are as stored: the two with "can''t" keep their doubled apostrophe.
std::string LoadPackString(int Id);
