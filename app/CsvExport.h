#pragma once
// A listed page as a CSV file that spreadsheets open with Korean intact: UTF-8 with a byte order
// mark, RFC 4180 quoting, CR LF line ends, the grid's captions as the first row.
#include <functional>
#include <string>
#include <string_view>

class QAbstractItemModel;

// One field: quoted (inner quotes doubled) when it holds a comma, quote, CR or LF. A cell that a
// spreadsheet would run as a formula (first character = + - @, tab or CR) is kept as text by a
// leading apostrophe, so a name typed by one user cannot run in another user's spreadsheet.
std::string csvField(std::string_view cell);

// The model's header captions and every row's display texts.
std::string csvOfModel(const QAbstractItemModel& model);

// Writes the bytes to the path as a whole or not at all; why it failed in Korean, empty on success.
// `beforeCommit`, when given, runs once the bytes are written and before the file takes the
// path's name: a non-empty answer cancels the file and is returned.
std::string writeWholeFile(const std::string& path, std::string_view bytes,
                           const std::function<std::string()>& beforeCommit = {});
