#pragma once

// Removes every keychain item of an account (token, e-mail, password, server and the VPN
// credentials), as a machine that never logged in has them.
void eraseStoredAccount();
