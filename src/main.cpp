// The entry point; the start-up sequence lives in bootstrap/.
#include "bootstrap/widgets/app.h"

int main(int argc, char** argv) {
  return vantrel::bootstrap::run_entry_point(argc, argv);
}
