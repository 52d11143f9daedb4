// Writes an upload message through SendProfileUpload for check_upload_message.py:
//   upload_message_writer REGISTRY ATTACHMENT BODYFILE  -> prints the message's path
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/registry.h"
#include "platform/shell.h"
#include "profiles/upload_message.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::ifstream f(argv[3], std::ios::binary);
  std::stringstream body;
  body << f.rdbuf();
  kr::SetShell(std::make_unique<kr::RecordingShell>());
  kr::RegistryStore reg(argv[1]);
  try {
    std::cout << kr::SendProfileUpload(reg, body.str(), argv[2]).File << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
