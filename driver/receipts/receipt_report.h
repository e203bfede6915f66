#pragma once
// The report file of one receipt file: "BONOK = 1" after success, or
// "BONOK = 0", the error text and a line end after a failure, written under
// the receipt file's name into the report folder. The file is a text file
// of Windows line ends: every LF of the content is stored as CR LF,
// including the LF of a CR LF already there ("BONOK = 0\r\n" is stored as
// "BONOK = 0\r\r\n"). Readers of these files expect exactly these bytes.
#include <string>

class ReceiptReport {
 public:
  // The report folder of the settings, copied now: later changes of the
  // setting do not reach this object.
  ReceiptReport();
  explicit ReceiptReport(std::u16string folder);

  // Writes (creates or truncates) the report of the receipt file name. With
  // no report folder, or when the file cannot be created, nothing is
  // written and nothing is reported.
  void GenerateCurrentReceiptReport(const std::u16string& fileName, bool success, const std::string& error) const;

  // The bytes a report file holds.
  static std::string ReportBytes(bool success, const std::string& error);

  const std::u16string& folder() const { return m_folder; }

 private:
  std::u16string m_folder;
};
