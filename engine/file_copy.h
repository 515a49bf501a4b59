#pragma once
// A whole copy of a file, with the cause of a failure as the system gave it: the
// standard library's copy reports a full disk as an input/output error.

#include <QString>

#include <system_error>

namespace kelvo::engine {

// Copies `source` to `dest`, which must not exist; a copy that fails is removed again.
std::error_code copyWholeFile(const QString& source, const QString& dest);

// The cause of a failed file operation in words: a full disk (or a used-up quota) is
// called that, other causes keep the system's text.
QString fileErrorText(const std::error_code& error);

}  // namespace kelvo::engine
