// Console libraries with nothing to do on the PC, answered with fixed values: the error
// viewer applet (erreula) shows no dialog, the network, online and download services
// (nn_ac, nn_olv, nn_boss) are unavailable, and nn_act reports one local account in slot 1.
#pragma once

namespace ks::hle {
// Logs the warning "game asked to show a system error dialog (erreula)".
void erreula_appear_error();

void register_erreula_exports();
void register_network_stub_exports();
}  // namespace ks::hle
