#!/usr/bin/env bash
# Brings up, checks and tears down a strongSwan VPN connection through the real NetworkManager,
# with the connection data the application writes. Run it inside the tunnel environment:
#   tests/tunnel/tunnel-env.sh run -- tests/tunnel/nmcli-smoke.sh
set -euo pipefail

: "${KORVANE_TUNNEL_ENV:?run through tests/tunnel/tunnel-env.sh run -- $0}"
readonly name=korvane-smoke
readonly server="$KORVANE_TUNNEL_SERVER"
readonly inner="$KORVANE_TUNNEL_INNER_ADDRESS"

say() { printf 'nmcli-smoke: %s\n' "$*"; }
fail() {
  printf 'nmcli-smoke: FAIL: %s\n' "$*" >&2
  {
    echo "--- nmcli connection show $name"; nmcli connection show "$name" 2>&1 || true
    echo "--- responder SAs"; "$KORVANE_TUNNEL_ENV" sas 2>&1 || true
    echo "--- ip addr / route table all"; ip -br addr; ip route show table all | grep -v '^local\|^broadcast'
  } >&2
  exit 1
}

now_ms() { date +%s%3N; }
elapsed() { local ms=$(($(now_ms) - $1)); printf '%d.%03d s' $((ms / 1000)) $((ms % 1000)); }

# The value of KEY in one line of `tunnel-env.sh sas` output (empty when absent).
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p" | head -n 1; }
sas() { "$KORVANE_TUNNEL_ENV" sas || fail "cannot query the responder's SAs"; }

# Polls (50 ms steps) until "$@" succeeds, for at most $1 seconds.
eventually() {
  local timeout=$1
  shift
  for ((i = 0; i < timeout * 20; i++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}
responder_has_no_sa() { [[ -z "$(sas)" ]]; }
responder_has_no_established_sa() { ! sas | grep -q -E '^ike .* state=ESTABLISHED|^child '; }
pfs_child_installed() {
  sas | grep '^child ' | grep ' state=INSTALLED' | grep -q ' dh-group=CURVE_25519'
}

start=$(now_ms)
nmcli connection delete "$name" >/dev/null 2>&1 || true

vpn_data="address=$server,method=eap,user=$KORVANE_TUNNEL_EAP_USER,remote-identity=$server"
vpn_data+=",proposal=yes,ike=aes256gcm16-prfsha384-curve25519,esp=aes256gcm16-curve25519"
vpn_data+=",virtual=yes,password-flags=0"
nmcli connection add type vpn vpn-type strongswan con-name "$name" connection.autoconnect no \
  vpn.data "$vpn_data" vpn.secrets "password=$KORVANE_TUNNEL_EAP_PASSWORD" >/dev/null ||
  fail "could not add the connection"
service="$(nmcli -g vpn.service-type connection show "$name")"
[[ "$service" == org.freedesktop.NetworkManager.strongswan ]] || fail "service type is $service"

# --- Up ----------------------------------------------------------------------------------------
t=$(now_ms)
timeout 30 nmcli --wait 20 connection up "$name" >/dev/null || fail "activation failed"
say "activated in $(elapsed "$t")"
state="$(nmcli -g GENERAL.STATE connection show "$name")"
[[ "$state" == activated ]] || fail "active connection state is '$state'"

vip="$(nmcli -g IP4.ADDRESS connection show "$name" | head -n 1)"
vip="${vip%/*}"
[[ "$vip" =~ ^203\.0\.113\.([0-9]+)$ ]] || fail "virtual IP '$vip' is not from the pool"
[[ "$vip" != "$inner" ]] || fail "the virtual IP is the responder's own inner address"
say "virtual IP $vip"

ping -c 3 -i 0.2 -W 2 "$inner" >/dev/null || fail "no answer from $inner through the tunnel"
say "ping $inner through the tunnel: ok"

# --- What the responder negotiated ---------------------------------------------------------------
listing="$(sas)"
ike="$(grep '^ike ' <<<"$listing")" || fail "the responder has no IKE SA"
(($(wc -l <<<"$ike") == 1)) || fail "the responder has more than one IKE SA"
child="$(grep '^child ' <<<"$listing")" || fail "the responder has no CHILD SA"
(($(wc -l <<<"$child") == 1)) || fail "the responder has more than one CHILD SA"

[[ "$(field state "$ike")" == ESTABLISHED ]] || fail "IKE SA not established: $ike"
ike_alg="$(field encr-alg "$ike")_$(field encr-keysize "$ike")/$(field prf-alg "$ike")/$(field dh-group "$ike")"
[[ "$ike_alg" == AES_GCM_16_256/PRF_HMAC_SHA2_384/CURVE_25519 ]] || fail "IKE proposal is $ike_alg"
[[ "$(field remote-vips "$ike")" == "$vip" ]] || fail "the responder leased $(field remote-vips "$ike"), the client has $vip"
# The responder lists the EAP identity apart only when it differs from the IKE identity.
eap_id="$(field remote-eap-id "$ike")"
eap_id="${eap_id:-$(field remote-id "$ike")}"
[[ "$eap_id" == "$KORVANE_TUNNEL_EAP_USER" ]] || fail "the responder authenticated '$eap_id'"
say "IKE SA: $ike_alg, EAP identity $eap_id"

[[ "$(field state "$child")" == INSTALLED ]] || fail "CHILD SA not installed: $child"
esp_alg="$(field encr-alg "$child")_$(field encr-keysize "$child")"
[[ "$esp_alg" == AES_GCM_16_256 ]] || fail "ESP proposal is $esp_alg"
packets_in="$(field packets-in "$child")" packets_out="$(field packets-out "$child")"
((packets_in > 0 && packets_out > 0)) || fail "no ESP traffic counted: in $packets_in, out $packets_out"
say "CHILD SA: ESP $esp_alg, packets in $packets_in, out $packets_out"

# The first CHILD SA is made without a key exchange; a rekey shows that the client's ESP proposal
# carries Curve25519 for perfect forward secrecy.
"$KORVANE_TUNNEL_ENV" swanctl --rekey --child korvane >/dev/null || fail "the responder could not rekey"
eventually 5 pfs_child_installed || fail "no CHILD SA with CURVE_25519 after the rekey"
ping -c 2 -i 0.2 -W 2 "$inner" >/dev/null || fail "no answer from $inner after the rekey"
rekeyed="$(sas | grep '^child ' | grep ' state=INSTALLED' | grep ' dh-group=CURVE_25519' | head -n 1)"
(($(field packets-in "$rekeyed") > 0)) || fail "no traffic on the rekeyed CHILD SA: $rekeyed"
say "rekeyed CHILD SA: ESP ${esp_alg}/$(field dh-group "$rekeyed"), packets in $(field packets-in "$rekeyed")"

# --- Down --------------------------------------------------------------------------------------
t=$(now_ms)
timeout 30 nmcli --wait 20 connection down "$name" >/dev/null || fail "deactivation failed"
eventually 5 responder_has_no_sa || fail "the responder still has SAs after the deactivation"
say "deactivated, responder without SAs, in $(elapsed "$t")"
ping -c 1 -W 1 "$inner" >/dev/null 2>&1 && fail "$inner still answers without the tunnel"

# --- Wrong password ------------------------------------------------------------------------------
nmcli connection modify "$name" vpn.secrets "password=not-the-password" || fail "could not change the secret"
t=$(now_ms)
if timeout 30 nmcli --wait 20 connection up "$name" >/dev/null 2>&1; then
  fail "a wrong password activated the connection"
fi
state="$(nmcli -g GENERAL.STATE connection show "$name")"
[[ -z "$state" ]] || fail "after a wrong password the connection is '$state'"
eventually 5 responder_has_no_established_sa || fail "the responder established an SA for a wrong password"
say "wrong password: failed in $(elapsed "$t")"

nmcli connection delete "$name" >/dev/null || fail "could not delete the connection"
say "passed in $(elapsed "$start")"
