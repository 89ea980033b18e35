// Helpers of the report tests: the values of the order fixture (testdata/order80.frf), and the
// PDF tools that read back what the report pack wrote.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

#include "platform/report/report.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/qt_text.h"

namespace report::test {

inline std::string Testdata(const char* name) { return std::string(KV_TESTDATA) + "/" + name; }

// The name of order row `r` (from 0), unique in the whole report.
inline std::string RowName(int r) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", r + 1);
  return W("Колодки тормозные №") + number;
}

// The order fixture's values: a customer, 80 rows and a total, as the order window gives them.
inline void OrderValues(const TUserDataset& rows, const std::string& name, rtl::Variant& value) {
  if (name == W("фамилия")) value = W("Иванов");
  else if (name == W("имя")) value = W("Пётр");
  else if (name == "c1") value = RowName(rows.RecNo());
  else if (name == "c2") value = W("1 234,50р.");
  else if (name == "c3") value = std::to_string(rows.RecNo() % 7 + 1);
  else if (name == "c4") value = W("2 469,00р.");
  else if (name == W("итог")) value = W("98 760,00 руб.");
}

// What the program prints on its output; fails the test when it cannot run or fails.
inline QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " failed: "
                  << process.readAllStandardError().toStdString();
    return QString();
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString PdfText(const QString& pdf) { return Run("pdftotext", {"-enc", "UTF-8", pdf, "-"}); }

// Checks that the text of a PDF of the order fixture holds every row once and in order and
// the summary once, after the last row.
inline void ExpectOrderText(const QString& text, int rows) {
  int last = -1;
  for (int r = 0; r < rows; ++r) {
    const QString name = ui::ToQt(RowName(r));
    const int at = text.indexOf(name);
    ASSERT_GE(at, 0) << "row " << r + 1 << " missing";
    EXPECT_EQ(text.count(name), 1) << "row " << r + 1;
    EXPECT_GT(at, last) << "row " << r + 1 << " out of order";
    last = at;
  }
  const QString total = ui::ToQt(W("Общая сумма: 98 760,00 руб."));
  EXPECT_EQ(text.count(total), 1);
  EXPECT_GT(text.indexOf(total), last);
}

}  // namespace report::test
