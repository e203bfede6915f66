#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"
#include <iostream>
namespace {
namespace VORNAK_UNITY_ID {
using namespace celdrae2e;
class ZzProbe : public CeldraIntakeTest {};
TEST_P(ZzProbe, Big) {
  for (const std::string content : {std::string("S,1,______,_,__;Apa;1000000000000000.00;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;;;;;\r\n"),
                                    std::string("S,1,______,_,__;Apa;10000000000000.00;1000;1;1;A;0;0;buc\r\nT,1,______,_,__;0;;;;;\r\n"),
                                    std::string("S,1,______,_,__;Apa;500000000000000.00;1;1;1;A;0;0;buc\r\nS,1,______,_,__;Apa;500000000000000.00;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;;;;;\r\n")}) {
    Fresh();
    Start();
    WriteFileBytes(scan / "big.txt", content);
    Passes(3);
    std::cout << "ANSWER: " << (fs::exists(shop / "Raspuns" / "big.txt") ? ReadFileBytes(shop / "Raspuns" / "big.txt") : "(none)") << "\n";
    for (const auto& l : history->Lines) std::cout << "H: " << l.Text.toStdString() << "\n"; history->Lines.clear();
    std::cout << "LETTERS: " << ReceiptCommandLetters() << "\n";
  }
}
VORNAK_BOTH_TRANSPORTS(ZzProbe);
}
}
