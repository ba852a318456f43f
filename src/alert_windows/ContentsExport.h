#pragma once
// The CSV export of "Save Contents...": every alert a grid holds, one header line and one
// line per alert in list order, every kind of data whether the grid shows it or not (the
// kinds shown first, in the grid's order, then the others by value).
//
// Fields are joined with ","; a field holding a byte from 1 to 32 (blanks, line breaks,
// control characters), a double quote or a comma is put in double quotes with inner
// quotes doubled, so no server text can break a line or a field. Every line ends with
// CR LF. The file is UTF-8 and starts with a byte-order mark, so that spreadsheets read it
// without asking: the server's Latin-1 texts are converted once, and the locale's texts
// (digits, decimal separator, AM/PM) come through whatever their script. Times use the
// default QLocale's long time (without a zone) and short date formats, numbers its decimal
// separator.
#include <string>
#include <vector>

#include "alert_windows/AlertGrids.h"
#include "platform/Exceptions.h"

// A file that could not be written; the message names the file and the reason.
VQ_DECLARE_EXCEPTION(EFileSaveError, EVqError);

// Each of the 12 kinds once: those in `shown` by first occurrence, then the rest ascending.
std::vector<TDataTypes> ExportColumnOrder(const std::vector<TDataTypes>& shown);
// The byte-order mark that starts the file.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
// The header texts and the values (UTF-8) of one alert for `kinds` (cdBlank, cdAge and the charts
// have none).
std::vector<std::string> ExportHeaderFields(const std::vector<TDataTypes>& kinds);
std::vector<std::string> ExportAlertFields(const TAlertRecord& alert, const std::vector<TDataTypes>& kinds);
// One field as written, and one line with its CR LF.
std::string CsvField(const std::string& field);
std::string CsvLine(const std::vector<std::string>& fields);
// The whole file for the alerts of `alerts`, columns ordered by `shownTypes`.
std::string ContentsCsv(const TAlertList& alerts, const std::vector<TDataTypes>& shownTypes);
// Creates or replaces the file (its old contents stay when writing fails); raises
// EFileSaveError.
void WriteContentsFile(const std::string& path, const std::string& contents);
