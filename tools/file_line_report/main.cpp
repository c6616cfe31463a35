// Developer tool: line and byte counts of a folder tree by extension.
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "tooling/file_line_report.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return vantrel::file_line_report::run(args, QCoreApplication::applicationDirPath(), std::cout, std::cerr);
}
