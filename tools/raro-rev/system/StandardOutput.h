// Whether what a command printed reached standard output: a full disk or a closed pipe makes the
// write fail, and the command then fails too, as on any other failed write.
#pragma once

#include <string>

// Flushes std::cout and the C stream stdout and says whether every write to either so far
// succeeded. False with *error, one line ("cannot write standard output: No space left on
// device") when one failed.
bool StandardOutputWritten(std::string* error);

// Notes that a write to standard output outside the two streams failed (the descriptor itself,
// as the library's numbers are passed on), with errno as it was then.
void NoteStandardOutputFailure(int error_number);

// The same for a failure that is no errno (a console that refuses a write): `reason`, one
// phrase ("The handle is invalid"), follows "cannot write standard output: ".
void NoteStandardOutputFailureReason(const std::string& reason);
