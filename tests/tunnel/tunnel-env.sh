#!/usr/bin/env bash
# A real IKEv2 tunnel between two network namespaces, for tests.
#
#   tunnel-env.sh run [--with-standin | --with-remote-standin] -- COMMAND [ARG...]
#       Builds the environment, runs COMMAND on the client side (inside the client's network,
#       mount and PID namespaces, where NetworkManager accepts its requests), tears everything
#       down again and checks that the host namespace's network is exactly as it was.
#       --with-standin starts the stand-in service on the client side's own loopback;
#       --with-remote-standin on the server side, at an address the client reaches through its
#       gateway like the "internet" host (so a kill switch's block stops it unless excepted),
#       named KORVANE_TUNNEL_SERVICE_NAME.
#       Exit status: COMMAND's, or 1 when set-up, teardown or the host check fails, or 77 with
#       one line on stdout when this machine cannot create namespaces.
#   tunnel-env.sh sas
#       Prints the responder's security associations, one line per SA (empty when there is none):
#         ike   name=... uniqueid=... state=... encr-alg=... encr-keysize=... prf-alg=... dh-group=...
#         child ike=... name=... uniqueid=... state=... encr-alg=... bytes-in=... packets-in=... ...
#       Needs KORVANE_TUNNEL_VICI_URI (exported to COMMAND). Exit status 1 when the responder
#       cannot be reached, so "no SA" and "no answer" are told apart.
#   tunnel-env.sh swanctl ARG...
#       Runs swanctl against the responder, e.g. `swanctl --rekey --child korvane`.
#   tunnel-env.sh responder stop|start
#       stop: the responder unloads its connection and ends its SAs (new IKE requests are
#       refused, as from a VPN server that is down); start: loads it again.
#   tunnel-env.sh restart-networkmanager
#       Inside the client side only: ends NetworkManager (charon-nm, which it spawned, keeps
#       running, as on a real machine) and starts it again, then waits for the base connection.
#   tunnel-env.sh server-name resolvable|unresolvable
#       Inside the client side only: its hosts file gives the responder's name
#       (KORVANE_TUNNEL_SERVER_NAME) its address, or no longer does. The client side has no DNS
#       server (its resolv.conf names 127.0.0.1, where nothing answers), so the name then
#       resolves nowhere at once, as while a kill switch sends DNS nowhere.
#   tunnel-env.sh service-name resolvable|unresolvable
#       The same for the stand-in service's names (KORVANE_TUNNEL_SERVICE_NAME and _ALIAS).
#   tunnel-env.sh eap-secret SECRET
#       Gives the responder's EAP account (KORVANE_TUNNEL_EAP_USER) the password SECRET
#       (letters, digits, '.', '_' and '-') from its next authentication on; SAs already up stay.
#       `eap-secret "$KORVANE_TUNNEL_EAP_PASSWORD"` restores it.
#
# Server side (namespace korvane-<pid>-srv): charon-systemd with a private strongswan.conf,
# configured through swanctl over vici: throwaway ECDSA CA and server certificate, EAP-MSCHAPv2
# user, virtual IP pool, and only the IKE/ESP proposals of the application's profile.
# Client side (namespace korvane-<pid>-cli): the real NetworkManager with the strongSwan plugin
# (which spawns charon-nm) on a private system bus, and an active base connection on the link.
# When the kernel cannot do ESP (probed inside the server namespace), both ends use
# strongSwan's user-space ESP (kernel-libipsec).
#
# Environment of COMMAND (besides the caller's):
#   DBUS_SYSTEM_BUS_ADDRESS       the client's private system bus with the real NetworkManager
#   DBUS_SESSION_BUS_ADDRESS      a session bus with an unlocked gnome-keyring (the caller's when it
#                                 is a socket path reachable on the client side, else our own)
#   KORVANE_TUNNEL_ENV            this script (for `sas` and `swanctl`)
#   KORVANE_TUNNEL_VICI_URI       the responder's vici socket
#   KORVANE_TUNNEL_SERVER         198.18.0.10 (address and identity of the responder, reached
#                                 through the base connection's gateway, so that a kill switch
#                                 can block everything else)
#   KORVANE_TUNNEL_SERVER_NAME    vpn.korvane.test, the responder's name: in the client side's own
#                                 hosts file, and beside the address in its certificate; the
#                                 responder takes either as its identity
#   KORVANE_TUNNEL_LINK_SERVER    198.51.100.1 (the responder's address on the link)
#   KORVANE_TUNNEL_INTERNET_HOST  198.18.5.5, a host that answers only outside the tunnel
#   KORVANE_TUNNEL_LAN_HOST       192.168.77.1, a private address on the link (a "LAN")
#   KORVANE_TUNNEL_LAN6_HOST      fd00:77::1, the same LAN's IPv6 host (the link's only IPv6)
#   KORVANE_TUNNEL_BLOCK_INTERFACE  the kill switch's interface, excepted from unmanaged devices
#   KORVANE_TUNNEL_EAP_USER, KORVANE_TUNNEL_EAP_PASSWORD   the responder's EAP account
#   KORVANE_TUNNEL_INNER_ADDRESS  203.0.113.1, reachable only through the tunnel
#   KORVANE_TUNNEL_POOL           the virtual IP pool handed to clients
#   KORVANE_TUNNEL_CA             the test CA certificate (charon-nm already trusts it)
#   KORVANE_TUNNEL_BASE_CONNECTION  the active base connection's name
#   KORVANE_TUNNEL_ESP            "kernel" or "libipsec"
#   KORVANE_TUNNEL_LOG_DIR        the daemons' logs (removed at the end; printed on failure)
#   KORVANE_TUNNEL_STANDIN_URL, KORVANE_TUNNEL_STANDIN_PORT   with --with-standin only: the
#                                 stand-in service on the client side's own loopback; with
#                                 --with-remote-standin the stand-in beyond the gateway, by name
#   KORVANE_TUNNEL_SERVICE_NAME, KORVANE_TUNNEL_SERVICE_ADDRESS   api.korvane.test, 198.18.6.6:
#                                 where --with-remote-standin puts the stand-in (the name is in
#                                 the client side's hosts file)
#   KORVANE_TUNNEL_SERVICE_ALIAS  service.korvane.test, another name of that address
# Tunables: KORVANE_TUNNEL_LOG_LINES (lines of each log printed on a failure, default 80),
# KORVANE_TUNNEL_COMMAND_TIMEOUT (seconds, default 70, so that set-up,
# COMMAND and teardown end within a ctest TIMEOUT of 120), KORVANE_STANDIN (stand-in binary,
# default $KORVANE_BINARY_DIR/tools/standin/korvane-standin).
set -euo pipefail

readonly SERVER_ADDR=198.51.100.1
readonly CLIENT_ADDR=198.51.100.2
# The responder's address and identity for the VPN: not on the link, so the client reaches it
# through its gateway like a server on the internet.
readonly VPN_ADDR=198.18.0.10
readonly VPN_NAME=vpn.korvane.test
readonly INTERNET_ADDR=198.18.5.5
readonly LAN_PREFIX=24
readonly LAN_SERVER_ADDR=192.168.77.1
readonly LAN_CLIENT_ADDR=192.168.77.2
readonly LAN6_PREFIX=64
readonly LAN6_SERVER_ADDR=fd00:77::1
readonly LAN6_CLIENT_ADDR=fd00:77::2
# Where --with-remote-standin puts the stand-in: routed like the "internet" host.
readonly SERVICE_ADDR=198.18.6.6
readonly SERVICE_NAME=api.korvane.test
# A second name of the same service, for a test that needs a name this process never looked up.
readonly SERVICE_ALIAS=service.korvane.test
readonly BLOCK_IF=korvane-block
readonly LINK_PREFIX=24
readonly INNER_ADDR=203.0.113.1
readonly POOL_CIDR=203.0.113.0/24
# The pool leaves out .0 and the responder's own inner address .1: a client leased .1 would
# answer its own pings without any tunnel.
readonly POOL_RANGE=203.0.113.2-203.0.113.254
readonly EAP_USER=korvane-eap
readonly EAP_PASSWORD=korvane-eap-secret
readonly IKE_PROPOSAL=aes256gcm16-prfsha384-curve25519
readonly ESP_PROPOSAL=aes256gcm16-curve25519
readonly BASE_CONNECTION=korvane-base
readonly SRV_IF=veth-srv
readonly CLI_IF=veth-cli
readonly STANDIN_PORT=18443
readonly SYSTEM_BUS_SOCKET=/run/dbus/system_bus_socket

script="$(readlink -f "${BASH_SOURCE[0]}")"

log() { printf 'tunnel-env: %s\n' "$*" >&2; }

# wait_until TIMEOUT_S DESCRIPTION COMMAND... : polls every 50 ms; fails after TIMEOUT_S.
wait_until() {
  local timeout=$1 what=$2
  shift 2
  local tries=$((timeout * 20))
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  log "timed out after ${timeout}s waiting for $what"
  return 1
}

# stop_pid PID NAME : SIGTERM, up to 5 s of grace, then SIGKILL. Only for our own children or
# processes inside our own namespaces.
stop_pid() {
  local pid=$1 name=$2
  [[ -n "$pid" ]] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  log "ending $name (pid $pid)"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    # Reap it when it is our child; harmless otherwise.
    wait "$pid" 2>/dev/null || true
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  log "$name (pid $pid) ignored SIGTERM; killing it"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# ---------------------------------------------------------------------------------------------
# Host network snapshot: everything a namespace leak could change in the host namespace.

host_snapshot() {
  section() { printf '### %s\n' "$1"; shift; "$@" 2>&1 || printf '(failed: %s)\n' "$?"; }
  # Lifetimes of dynamic addresses and routes count down and counters move with traffic on
  # their own; everything else must be equal.
  section "ip -d addr" bash -c "ip -d addr show | sed -E 's/valid_lft [^ ]+ preferred_lft [^ ]+//'"
  section "ip -4 route table all" ip -4 route show table all
  section "ip -6 route table all" bash -c "ip -6 route show table all | sed -E 's/ expires [^ ]+//'"
  section "ip -4 rule" ip -4 rule show
  section "ip -6 rule" ip -6 rule show
  section "ip xfrm state" ip xfrm state
  section "ip xfrm policy" ip xfrm policy
  if command -v nft >/dev/null; then
    section "nft" bash -c "nft list ruleset | sed -E 's/counter packets [0-9]+ bytes [0-9]+/counter/; s/ expires [^ ,}]+//g'"
  fi
  local save
  for save in iptables-save ip6tables-save; do
    if command -v "$save" >/dev/null; then
      # Comments carry a timestamp.
      section "$save" bash -c "$save | grep -v '^#' | sed -E 's/\\[[0-9]+:[0-9]+\\]//'"
    fi
  done
  section "resolv.conf" bash -c "stat -c '%A %N' /etc/resolv.conf; cat /etc/resolv.conf"
  section "sysctl net" bash -c "sysctl -a --pattern '^net\\.' 2>/dev/null | grep -v -E '^net\\.netfilter\\.nf_conntrack_count '"
}

# ---------------------------------------------------------------------------------------------
# Responder queries (usable from the host and from inside the client side).

responder_swanctl() {
  : "${KORVANE_TUNNEL_VICI_URI:?KORVANE_TUNNEL_VICI_URI is not set (run through tunnel-env.sh run)}"
  # The responder's strongswan.conf, beside its socket, holds swanctl's plugin list.
  local conf="${KORVANE_TUNNEL_VICI_URI#unix://}"
  STRONGSWAN_CONF="${conf%/*}/strongswan.conf" swanctl "$@" --uri "$KORVANE_TUNNEL_VICI_URI"
}

# Replaces the EAP account's password: the credentials are loaded again with a secrets section of
# the same name, which takes the old one's place. swanctl finds the certificate and key folders
# beside the file it reads, so the file lives in the responder's swanctl folder.
set_eap_secret() { # secret
  [[ "${1:-}" =~ ^[A-Za-z0-9._-]+$ ]] || { log "usage: tunnel-env.sh eap-secret SECRET ([A-Za-z0-9._-]+)"; return 2; }
  : "${KORVANE_TUNNEL_VICI_URI:?KORVANE_TUNNEL_VICI_URI is not set (run through tunnel-env.sh run)}"
  local srv="${KORVANE_TUNNEL_VICI_URI#unix://}"
  srv="${srv%/*}"
  eap_secrets_section "$1" >"$srv/swanctl/eap-secret.conf"
  responder_swanctl --load-creds --noprompt --file "$srv/swanctl/eap-secret.conf" >/dev/null
}

responder_control() { # stop|start
  : "${KORVANE_TUNNEL_VICI_URI:?KORVANE_TUNNEL_VICI_URI is not set (run through tunnel-env.sh run)}"
  local srv="${KORVANE_TUNNEL_VICI_URI#unix://}"
  srv="${srv%/*}"
  case "${1:-}" in
    stop)
      printf 'connections {\n}\n' >"$srv/swanctl/no-connections.conf"
      responder_swanctl --load-conns --file "$srv/swanctl/no-connections.conf" >/dev/null
      responder_swanctl --terminate --ike korvane --force --timeout 5 >/dev/null 2>&1 || true
      ;;
    start) responder_swanctl --load-conns --file "$srv/swanctl/swanctl.conf" >/dev/null ;;
    *) log "usage: tunnel-env.sh responder stop|start"; return 2 ;;
  esac
}

# The client side's hosts file (bind-mounted over its /etc/hosts), written in place so that the
# mount keeps showing it. Never /etc/hosts itself: outside the client side that is the host's.
# Which names it holds is kept beside it (names/server, names/service: "unresolvable" or not).
write_client_hosts() { # cli-dir
  local names="$1/names"
  {
    printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n'
    if [[ "$(cat "$names/server" 2>/dev/null)" != unresolvable ]]; then printf '%s %s\n' "$VPN_ADDR" "$VPN_NAME"; fi
    if [[ "$(cat "$names/service" 2>/dev/null)" != unresolvable ]]; then
      printf '%s %s %s\n' "$SERVICE_ADDR" "$SERVICE_NAME" "$SERVICE_ALIAS"
    fi
  } >"$1/hosts"
}

name_control() { # server|service resolvable|unresolvable
  : "${KORVANE_TUNNEL_LOG_DIR:?run inside the tunnel environment}"
  local cli="${KORVANE_TUNNEL_LOG_DIR%/logs}/cli"
  case "${2:-}" in
    resolvable | unresolvable) mkdir -p "$cli/names"; echo "$2" >"$cli/names/$1"; write_client_hosts "$cli" ;;
    *) log "usage: tunnel-env.sh $1-name resolvable|unresolvable"; return 2 ;;
  esac
}

# Runs inside the client side (its PID namespace), where NetworkManager's PID file is.
restart_networkmanager() {
  local pidfile=/run/NetworkManager/NetworkManager.pid pid="" entry
  : "${KORVANE_TUNNEL_LOG_DIR:?run inside the tunnel environment}"
  # This PID namespace is the client side's own: its one NetworkManager is the test's.
  for entry in /proc/[0-9]*; do
    [[ "$(cat "$entry/comm" 2>/dev/null)" == NetworkManager ]] && pid="${entry#/proc/}"
  done
  [[ -n "$pid" && -e /run/NetworkManager ]] || { log "no NetworkManager here (not on the client side?)"; return 1; }
  kill -TERM "$pid"
  wait_until 10 "NetworkManager to end" bash -c "! kill -0 $pid" || return 1
  setsid /usr/sbin/NetworkManager --debug --config=/etc/NetworkManager/NetworkManager.conf \
    --pid-file="$pidfile" >>"$KORVANE_TUNNEL_LOG_DIR/NetworkManager.log" 2>&1 </dev/null &
  wait_until 20 "the base connection to be activated again" \
    bash -c "nmcli -g GENERAL.STATE connection show '$BASE_CONNECTION' | grep -qx activated"
}

# Flattens `swanctl --list-sas --pretty` into one line per SA: each IKE SA, then its CHILD SAs.
# Lists become comma-separated; a blank inside a value is printed as "_".
print_sas() {
  local out
  if ! out="$(responder_swanctl --list-sas --noblock --pretty 2>&1)"; then
    printf '%s\n' "$out" >&2
    return 1
  fi
  awk '
    function put(k, v) {
      gsub(/[[:space:]]/, "_", v)
      if (depth == 2 && stack[1] == "list-sa event") ike = ike " " k "=" v
      else if (depth == 4 && stack[1] == "list-sa event" && stack[3] == "child-sas") child = child " " k "=" v
    }
    {
      text = $0
      sub(/^[[:space:]]+/, "", text); sub(/[[:space:]]+$/, "", text)
    }
    inlist && text == "]" { put(listkey, listval); inlist = 0; next }
    inlist { listval = (listval == "" ? text : listval "," text); next }
    text ~ /\[$/ { listkey = text; sub(/[[:space:]]*(=[[:space:]]*)?\[$/, "", listkey); listval = ""; inlist = 1; next }
    text ~ /\{$/ {
      name = text; sub(/[[:space:]]*\{$/, "", name)
      stack[++depth] = name
      if (depth == 2 && stack[1] == "list-sa event") { ike = "ike name=" name; nchildren = 0 }
      if (depth == 4 && stack[1] == "list-sa event" && stack[3] == "child-sas") child = "child ike=" stack[2]
      next
    }
    text == "}" {
      if (depth == 4 && stack[1] == "list-sa event" && stack[3] == "child-sas") children[++nchildren] = child
      if (depth == 2 && stack[1] == "list-sa event") {
        print ike
        for (i = 1; i <= nchildren; i++) print children[i]
      }
      depth--
      next
    }
    text ~ / = / {
      k = text; sub(/ = .*/, "", k)
      v = text; sub(/^[^=]* = /, "", v)
      put(k, v)
    }
  ' <<<"$out"
}

# ---------------------------------------------------------------------------------------------
# Inside the namespaces: these run as PID 1 of a private PID namespace.

# end_namespace_processes [FIRST [LAST]]: ends every other process of this PID namespace by its
# PID: FIRST (NetworkManager, so it stops asking for anything), then all the others (charon-nm,
# which NetworkManager spawns detached and which outlives it; the stand-in; anything COMMAND
# left behind), and LAST (the bus) at the end.
end_namespace_processes() {
  local first=${1:-} last=${2:-} pid name
  comm() { cat "/proc/$1/comm" 2>/dev/null || echo "pid $1"; }
  [[ -n "$first" ]] && stop_pid "$first" "$(comm "$first")"
  for pid in /proc/[0-9]*; do
    pid="${pid#/proc/}"
    [[ "$pid" == 1 || "$pid" == "$$" || "$pid" == "$BASHPID" || "$pid" == "$last" ]] && continue
    name="$(cat "/proc/$pid/comm" 2>/dev/null)" || continue
    stop_pid "$pid" "$name"
  done
  [[ -n "$last" ]] && stop_pid "$last" "$(comm "$last")"
  return 0
}

namespace_idle() { # keeps PID 1 alive until told to stop
  while true; do
    sleep 1 &
    wait $! || true
  done
}

server_init() {
  local dir=$1
  mount -t tmpfs -o mode=0755 tmpfs /run
  export STRONGSWAN_CONF="$dir/srv/strongswan.conf" SWANCTL_DIR="$dir/srv/swanctl"
  /usr/sbin/charon-systemd >"$dir/logs/charon-systemd.out" 2>&1 &
  local charon=$!
  trap 'end_namespace_processes '"$charon"'; exit 0' TERM INT
  wait_until 10 "the responder's vici socket" test -S "$dir/srv/charon.vici"
  swanctl --load-all --noprompt --uri "unix://$dir/srv/charon.vici" >"$dir/logs/swanctl-load.log" 2>&1 || {
    log "swanctl --load-all failed"; echo failed >"$dir/srv/state"; namespace_idle; }
  echo ready >"$dir/srv/state"
  namespace_idle
}

client_init() {
  local dir=$1 nm dbus
  # NetworkManager sees this namespace's devices only, may not write to /sys, and keeps its
  # state, configuration, runtime files and bus socket in private mounts.
  mount --bind /sys /sys
  mount -o remount,bind,ro /sys
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir -p /run/dbus /run/NetworkManager
  mount -t tmpfs -o mode=0700 tmpfs /var/lib/NetworkManager
  mount --bind "$dir/cli/NetworkManager" /etc/NetworkManager
  mount --bind "$dir/cli/strongswan.conf" /etc/strongswan.conf
  # Names: the responder's in a hosts file of its own, and no DNS server.
  mount --bind "$dir/cli/hosts" /etc/hosts
  mount --bind "$dir/cli/resolv.conf" /etc/resolv.conf
  ip link set lo up
  # The LAN's IPv6 address is usable at once (no duplicate detection on a link of two).
  sysctl -qw "net.ipv6.conf.$CLI_IF.accept_dad=0"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SYSTEM_BUS_SOCKET"

  dbus-daemon --config-file="$dir/cli/system-bus.conf" --nofork --nopidfile >"$dir/logs/system-bus.log" 2>&1 &
  dbus=$!
  trap 'end_namespace_processes "" '"$dbus"'; exit 0' TERM INT
  wait_until 10 "the client's system bus" test -S "$SYSTEM_BUS_SOCKET"

  /usr/sbin/NetworkManager --debug --config=/etc/NetworkManager/NetworkManager.conf \
    --pid-file=/run/NetworkManager/NetworkManager.pid >"$dir/logs/NetworkManager.log" 2>&1 &
  nm=$!
  trap 'end_namespace_processes '"$nm"' '"$dbus"'; exit 0' TERM INT
  if wait_until 20 "the base connection to be activated" \
       bash -c "nmcli -g GENERAL.STATE connection show '$BASE_CONNECTION' | grep -qx activated"; then
    echo ready >"$dir/cli/state"
  else
    echo failed >"$dir/cli/state"
  fi
  namespace_idle
}

# ---------------------------------------------------------------------------------------------
# Host side.

write_certificates() { # dir
  local d=$1/pki
  mkdir -p "$d"
  # pki's own plugin list, so it does not probe for a TPM and the like.
  printf 'pki {\n  load = random openssl pem pkcs1 pkcs8 x509 pubkey\n}\n' >"$d/strongswan.conf"
  export STRONGSWAN_CONF="$d/strongswan.conf"
  pki --gen --type ecdsa --size 256 --outform pem >"$d/ca.key"
  pki --self --ca --lifetime 2 --in "$d/ca.key" --type ecdsa --dn "CN=Korvane Tunnel Test CA" \
    --outform pem >"$d/ca.pem"
  pki --gen --type ecdsa --size 256 --outform pem >"$d/server.key"
  pki --pub --in "$d/server.key" --type ecdsa |
    pki --issue --lifetime 2 --cacert "$d/ca.pem" --cakey "$d/ca.key" --dn "CN=$VPN_ADDR" \
      --san "$VPN_ADDR" --san "$VPN_NAME" --san "$SERVER_ADDR" --flag serverAuth --flag ikeIntermediate --outform pem >"$d/server.pem"
  unset STRONGSWAN_CONF
}

# The responder's EAP account with the password $1, as a swanctl.conf section.
eap_secrets_section() {
  cat <<CONF
secrets {
  eap-korvane {
    id = $EAP_USER
    secret = "$1"
  }
}
CONF
}

write_server_config() { # dir esp-mode
  local dir=$1 esp=$2 libipsec=""
  [[ "$esp" == libipsec ]] && libipsec="kernel-libipsec"
  local sub
  # swanctl reads every one of these folders and complains about missing ones.
  for sub in x509 x509ca x509ocsp x509aa x509ac x509crl pubkey private rsa ecdsa bliss pkcs8 pkcs12; do
    mkdir -p "$dir/srv/swanctl/$sub"
  done
  cp "$dir/pki/server.pem" "$dir/srv/swanctl/x509/"
  cp "$dir/pki/server.key" "$dir/srv/swanctl/ecdsa/"
  cp "$dir/pki/ca.pem" "$dir/srv/swanctl/x509ca/"
  cat >"$dir/srv/strongswan.conf" <<CONF
charon-systemd {
  load = random nonce openssl pem pkcs1 pkcs8 x509 constraints pubkey curve25519 aes gcm sha1 sha2 hmac kdf $libipsec kernel-netlink socket-default vici eap-identity eap-mschapv2
  filelog {
    responder {
      path = $dir/logs/charon-systemd.log
      time_format = %T
      flush_line = yes
      default = 1
      ike = 2
      cfg = 2
    }
  }
  journal {
    default = -1
  }
  plugins {
    vici {
      socket = unix://$dir/srv/charon.vici
    }
  }
}
swanctl {
  load = random openssl pem pkcs1 pkcs8 x509 pubkey
}
CONF
  cat >"$dir/srv/swanctl/swanctl.conf" <<CONF
connections {
  korvane {
    version = 2
    local_addrs = $VPN_ADDR
    # No MOBIKE: the responder would probe paths to every address the client announces (the
    # link, the LAN) and hold up other exchanges, such as a terminate, while it does.
    mobike = no
    proposals = $IKE_PROPOSAL
    pools = korvane-pool
    send_certreq = no
    local {
      auth = pubkey
      certs = server.pem
      # Whichever identity the client asks for (the address or the name, both in the
      # certificate).
      id = %any
    }
    remote {
      auth = eap-mschapv2
      eap_id = %any
    }
    children {
      korvane {
        local_ts = 0.0.0.0/0
        esp_proposals = $ESP_PROPOSAL
      }
    }
  }
}
pools {
  korvane-pool {
    addrs = $POOL_RANGE
  }
}
$(eap_secrets_section "$EAP_PASSWORD")
CONF
}

write_client_config() { # dir esp-mode
  local dir=$1 esp=$2 libipsec=""
  [[ "$esp" == libipsec ]] && libipsec="kernel-libipsec"
  mkdir -p "$dir/cli/ca" "$dir/cli/NetworkManager/system-connections" "$dir/cli/NetworkManager/conf.d"
  cp "$dir/pki/ca.pem" "$dir/cli/ca/"
  cat >"$dir/cli/strongswan.conf" <<CONF
charon-nm {
  load = random nonce openssl pem pkcs1 pkcs8 x509 constraints pubkey curve25519 aes gcm sha1 sha2 hmac kdf $libipsec kernel-netlink socket-default eap-identity eap-mschapv2
  ca_dir = $dir/cli/ca
  filelog {
    initiator {
      path = $dir/logs/charon-nm.log
      time_format = %T
      flush_line = yes
      default = 1
      ike = 2
      cfg = 2
    }
  }
  syslog {
    daemon {
      default = -1
    }
  }
}
CONF
  cat >"$dir/cli/NetworkManager/NetworkManager.conf" <<CONF
[main]
plugins=keyfile
auth-polkit=false
dns=none
rc-manager=unmanaged
hostname-mode=none
systemd-resolved=false

[keyfile]
path=/etc/NetworkManager/system-connections
unmanaged-devices=*,except:interface-name:$CLI_IF,except:interface-name:$BLOCK_IF

[connectivity]
enabled=false

[logging]
level=INFO
domains=DEFAULT,VPN:DEBUG,VPN_PLUGIN:DEBUG
CONF
  cat >"$dir/cli/NetworkManager/system-connections/$BASE_CONNECTION.nmconnection" <<CONF
[connection]
id=$BASE_CONNECTION
uuid=$(cat /proc/sys/kernel/random/uuid)
type=ethernet
interface-name=$CLI_IF
autoconnect=true

[ethernet]

[ipv4]
method=manual
address1=$CLIENT_ADDR/$LINK_PREFIX,$SERVER_ADDR
address2=$LAN_CLIENT_ADDR/$LAN_PREFIX

[ipv6]
method=manual
address1=$LAN6_CLIENT_ADDR/$LAN6_PREFIX
CONF
  chmod 0600 "$dir/cli/NetworkManager/system-connections/$BASE_CONNECTION.nmconnection"
  write_client_hosts "$dir/cli"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$dir/cli/resolv.conf"
  sed "s|@SOCKET@|$SYSTEM_BUS_SOCKET|" "$(dirname "$script")/../env/system-bus.conf.in" >"$dir/cli/system-bus.conf"
}

# A responder doing ESP in user space (kernel-libipsec) answers TS_UNACCEPTABLE for a local
# traffic selector that holds none of its own addresses. A client that excludes the local
# networks proposes every IPv4 address but the private, link-local and multicast ranges as
# separate selectors: the responder gets one address (/32 on its loopback) inside each.
add_selector_addresses() { # netns
  local address
  for address in $(/usr/bin/python3 - <<'PY'
import ipaddress
rest = [ipaddress.ip_network('0.0.0.0/0')]
for local in ('10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16', '169.254.0.0/16', '224.0.0.0/4'):
    local = ipaddress.ip_network(local)
    rest = [part for net in rest for part in (net.address_exclude(local) if local.subnet_of(net) else [net])]
for net in sorted(rest):
    # The middle of the range, clear of its first addresses (0.0.0.0/8 may not be assigned).
    print(net.network_address + net.num_addresses // 2 + 1)
PY
  ); do
    ip -n "$1" addr add "$address/32" dev lo
  done
}

# The kernel does ESP when it accepts an ESP state with the profile's cipher.
probe_esp() { # netns
  local key
  key="0x$(printf '%072d' 0)"
  if ip -n "$1" xfrm state add src "$SERVER_ADDR" dst "$CLIENT_ADDR" proto esp spi 0x100 \
       mode tunnel aead 'rfc4106(gcm(aes))' "$key" 128 >/dev/null 2>&1; then
    ip -n "$1" xfrm state flush
    echo kernel
  else
    echo libipsec
  fi
}

# Host PID of the first child of PID $1 (unshare --fork's child, PID 1 of the new namespace).
child_of() {
  local kids
  kids="$(cat "/proc/$1/task/$1/children" 2>/dev/null)" || return 1
  [[ -n "$kids" ]] || return 1
  echo "${kids%% *}"
}

# A side has settled when its init reported a state or has died.
side_settled() { # srv|cli init-pid
  [[ -s "$tmp/$1/state" ]] || ! kill -0 "$2" 2>/dev/null
}

child_or_gone() { child_of "$1" || ! kill -0 "$1" 2>/dev/null; }

session_bus_reachable() { # address : a socket path that the client side can see
  local addr=$1 path
  [[ "$addr" =~ ^unix:path=([^,]+) ]] || return 1
  path="${BASH_REMATCH[1]}"
  [[ -S "$path" ]] || return 1
  case "$path" in /run/* | /var/run/* | /var/lib/NetworkManager/* | /etc/NetworkManager/*) return 1 ;; esac
  dbus-send --bus="$addr" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

print_logs() {
  local f
  [[ -d "${tmp:-}/logs" ]] || return 0
  for f in "$tmp"/logs/*; do
    [[ -s "$f" ]] || continue
    printf '\n===== %s (last %s lines) =====\n' "${f##*/}" "${KORVANE_TUNNEL_LOG_LINES:-80}" >&2
    tail -n "${KORVANE_TUNNEL_LOG_LINES:-80}" "$f" >&2
  done
}

run_env() {
  local with_standin=0 remote_standin=0
  while (($#)); do
    case "$1" in
      --with-standin) with_standin=1; shift ;;
      --with-remote-standin) with_standin=1; remote_standin=1; shift ;;
      --) shift; break ;;
      *) log "unknown option $1"; return 2 ;;
    esac
  done
  (($#)) || { log "usage: tunnel-env.sh run [--with-standin | --with-remote-standin] -- COMMAND [ARG...]"; return 2; }

  local t0
  t0=$(date +%s%3N)
  ns_srv="korvane-$$-srv"
  ns_cli="korvane-$$-cli"
  tmp=""
  pids_host=()
  srv_outer="" cli_outer="" srv_init="" cli_init=""

  local before reason
  before="$(host_snapshot)"

  # Namespaces first: without the privilege to make them there is nothing to test.
  if ! reason="$(ip netns add "$ns_srv" 2>&1)"; then
    echo "tunnel test skipped: cannot create network namespaces (${reason//$'\n'/ })"
    return 77
  fi
  if ! reason="$(unshare --fork --pid --mount-proc --mount --uts true 2>&1)"; then
    ip netns delete "$ns_srv" 2>/dev/null || true
    echo "tunnel test skipped: cannot create network namespaces (${reason//$'\n'/ })"
    return 77
  fi
  trap 'teardown' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  snapshot_before="$before"

  local tool
  for tool in charon-systemd swanctl pki NetworkManager nmcli dbus-daemon nsenter unshare; do
    command -v "$tool" >/dev/null || [[ -x "/usr/sbin/$tool" ]] || { log "missing $tool (run scripts/setup.sh)"; return 1; }
  done
  [[ -x /usr/lib/ipsec/charon-nm ]] || { log "missing /usr/lib/ipsec/charon-nm (run scripts/setup.sh)"; return 1; }

  ip netns add "$ns_cli"
  tmp="$(mktemp -d /tmp/korvane-tunnel.XXXXXX)"
  mkdir -p "$tmp/logs" "$tmp/srv" "$tmp/cli"

  # Link: created straight inside the namespaces, never in the host's.
  ip -n "$ns_srv" link add "$SRV_IF" type veth peer name "$CLI_IF" netns "$ns_cli"
  ip -n "$ns_srv" link set lo up
  ip -n "$ns_srv" addr add "$SERVER_ADDR/$LINK_PREFIX" dev "$SRV_IF"
  ip -n "$ns_srv" addr add "$LAN_SERVER_ADDR/$LAN_PREFIX" dev "$SRV_IF"
  ip -n "$ns_srv" addr add "$INNER_ADDR/32" dev lo
  ip -n "$ns_srv" addr add "$VPN_ADDR/32" dev lo
  ip -n "$ns_srv" addr add "$INTERNET_ADDR/32" dev lo
  ip -n "$ns_srv" addr add "$SERVICE_ADDR/32" dev lo
  ip -n "$ns_srv" addr add "$LAN6_SERVER_ADDR/$LAN6_PREFIX" dev "$SRV_IF" nodad
  ip -n "$ns_srv" link set "$SRV_IF" up
  # The inner address answers only through the tunnel: replies from it to the link are refused,
  # so a client without the tunnel (whose default route points at the responder) gets no answer.
  ip -n "$ns_srv" rule add pref 100 from "$INNER_ADDR" to "$SERVER_ADDR/$LINK_PREFIX" prohibit
  # The "internet" host answers only outside the tunnel: never to the virtual IP pool.
  ip -n "$ns_srv" rule add pref 101 from "$INTERNET_ADDR" to "$POOL_CIDR" prohibit
  add_selector_addresses "$ns_srv"

  local esp
  esp="$(probe_esp "$ns_srv")"
  log "ESP: $esp"
  write_certificates "$tmp"
  write_server_config "$tmp" "$esp"
  write_client_config "$tmp" "$esp"

  # Each side runs as PID 1 of its own PID, mount and UTS namespaces inside its network namespace.
  local clean_env=(env -i "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" LANG=C.UTF-8)
  ip netns exec "$ns_srv" "${clean_env[@]}" unshare --fork --pid --mount-proc --mount --uts \
    bash "$script" _server-init "$tmp" >"$tmp/logs/server-init.log" 2>&1 &
  srv_outer=$!
  ip netns exec "$ns_cli" "${clean_env[@]}" unshare --fork --pid --mount-proc --mount --uts \
    bash "$script" _client-init "$tmp" >"$tmp/logs/client-init.log" 2>&1 &
  cli_outer=$!
  wait_until 5 "the server namespace's init" child_or_gone "$srv_outer"
  srv_init="$(child_of "$srv_outer")" || { log "the server namespace's init did not start"; return 1; }
  wait_until 5 "the client namespace's init" child_or_gone "$cli_outer"
  cli_init="$(child_of "$cli_outer")" || { log "the client namespace's init did not start"; return 1; }

  wait_until 15 "the responder" side_settled srv "$srv_init"
  [[ "$(cat "$tmp/srv/state" 2>/dev/null)" == ready ]] || { log "the responder did not start"; return 1; }
  wait_until 25 "NetworkManager and the base connection" side_settled cli "$cli_init"
  [[ "$(cat "$tmp/cli/state" 2>/dev/null)" == ready ]] || { log "NetworkManager did not activate the base connection"; return 1; }

  export KORVANE_TUNNEL_VICI_URI="unix://$tmp/srv/charon.vici"
  local vars=(
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SYSTEM_BUS_SOCKET"
    "KORVANE_TUNNEL_ENV=$script"
    "KORVANE_TUNNEL_VICI_URI=$KORVANE_TUNNEL_VICI_URI"
    "KORVANE_TUNNEL_SERVER=$VPN_ADDR"
    "KORVANE_TUNNEL_SERVER_NAME=$VPN_NAME"
    "KORVANE_TUNNEL_LINK_SERVER=$SERVER_ADDR"
    "KORVANE_TUNNEL_INTERNET_HOST=$INTERNET_ADDR"
    "KORVANE_TUNNEL_LAN_HOST=$LAN_SERVER_ADDR"
    "KORVANE_TUNNEL_LAN6_HOST=$LAN6_SERVER_ADDR"
    "KORVANE_TUNNEL_SERVICE_NAME=$SERVICE_NAME"
    "KORVANE_TUNNEL_SERVICE_ALIAS=$SERVICE_ALIAS"
    "KORVANE_TUNNEL_SERVICE_ADDRESS=$SERVICE_ADDR"
    "KORVANE_TUNNEL_BLOCK_INTERFACE=$BLOCK_IF"
    "KORVANE_TUNNEL_EAP_USER=$EAP_USER"
    "KORVANE_TUNNEL_EAP_PASSWORD=$EAP_PASSWORD"
    "KORVANE_TUNNEL_INNER_ADDRESS=$INNER_ADDR"
    "KORVANE_TUNNEL_POOL=$POOL_CIDR"
    "KORVANE_TUNNEL_CA=$tmp/pki/ca.pem"
    "KORVANE_TUNNEL_BASE_CONNECTION=$BASE_CONNECTION"
    "KORVANE_TUNNEL_ESP=$esp"
    "KORVANE_TUNNEL_LOG_DIR=$tmp/logs"
  )

  # Session bus with an unlocked keyring, reachable from the client's mount namespace.
  if session_bus_reachable "${DBUS_SESSION_BUS_ADDRESS:-}"; then
    vars+=("DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS")
  else
    mkdir -p "$tmp/home" "$tmp/xdg/config" "$tmp/xdg/data" "$tmp/xdg/cache" "$tmp/xdg/runtime"
    chmod 0700 "$tmp/xdg/runtime"
    sed "s|@SOCKET@|$tmp/session_bus|" "$(dirname "$script")/../env/session-bus.conf.in" >"$tmp/session-bus.conf"
    local xdg=("HOME=$tmp/home" "XDG_CONFIG_HOME=$tmp/xdg/config" "XDG_DATA_HOME=$tmp/xdg/data"
               "XDG_CACHE_HOME=$tmp/xdg/cache" "XDG_RUNTIME_DIR=$tmp/xdg/runtime")
    dbus-daemon --config-file="$tmp/session-bus.conf" --nofork --nopidfile >"$tmp/logs/session-bus.log" 2>&1 &
    pids_host+=("$!:session dbus-daemon")
    wait_until 5 "the session bus" test -S "$tmp/session_bus"
    local session="unix:path=$tmp/session_bus"
    printf '%s' "korvane-tunnel-$$" | env "${xdg[@]}" "DBUS_SESSION_BUS_ADDRESS=$session" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$tmp/logs/keyring.log" 2>&1 &
    pids_host+=("$!:gnome-keyring-daemon")
    wait_until 5 "the keyring on the session bus" session_bus_reachable "$session"
    vars+=("DBUS_SESSION_BUS_ADDRESS=$session" "${xdg[@]}")
  fi

  if ((with_standin)); then
    local standin="${KORVANE_STANDIN:-${KORVANE_BINARY_DIR:-}/tools/standin/korvane-standin}"
    [[ -x "$standin" ]] || { log "--with-standin: no stand-in at $standin"; return 1; }
    local side=$cli_init address=127.0.0.1 url=http://127.0.0.1:$STANDIN_PORT
    if ((remote_standin)); then side=$srv_init address=$SERVICE_ADDR url=http://$SERVICE_NAME:$STANDIN_PORT; fi
    nsenter -t "$side" -n -m -p --wd="$PWD" -- \
      "$standin" --port "$STANDIN_PORT" --address "$address" --with-test-responder >"$tmp/logs/standin.log" 2>&1 &
    pids_host+=("$!:stand-in (nsenter)")
    wait_until 10 "the stand-in at $address port $STANDIN_PORT" \
      nsenter -t "$cli_init" -n -- bash -c "exec 3<>/dev/tcp/$address/$STANDIN_PORT"
    vars+=("KORVANE_TUNNEL_STANDIN_URL=$url"
           "KORVANE_TUNNEL_STANDIN_PORT=$STANDIN_PORT")
  fi

  log "environment ready in $(($(date +%s%3N) - t0)) ms; running $*"
  local rc=0
  env "${vars[@]}" nsenter -t "$cli_init" -n -m -p --wd="$PWD" -- \
    timeout -k 5 "${KORVANE_TUNNEL_COMMAND_TIMEOUT:-70}" "$@" &
  command_pid=$!
  wait "$command_pid" || rc=$?
  command_pid=""
  if ((rc == 124)); then log "COMMAND timed out after ${KORVANE_TUNNEL_COMMAND_TIMEOUT:-70} s"; fi
  return "$rc"
}

teardown() {
  local rc=$? failed=0
  trap - EXIT INT TERM HUP
  set +e
  [[ -n "${command_pid:-}" ]] && stop_pid "$command_pid" "COMMAND (nsenter)"
  # PID 1 of each namespace ends every process inside by its PID (NetworkManager, charon-nm,
  # the bus, the stand-in, charon-systemd); its exit then ends the namespace itself.
  local init outer name
  for name in cli srv; do
    if [[ $name == cli ]]; then init=$cli_init outer=$cli_outer; else init=$srv_init outer=$srv_outer; fi
    if [[ -n "$init" ]] && kill -0 "$init" 2>/dev/null; then
      kill -TERM "$init" 2>/dev/null
      for _ in $(seq 200); do kill -0 "$init" 2>/dev/null || break; sleep 0.05; done
      if kill -0 "$init" 2>/dev/null; then
        log "the $name namespace did not end in 10 s; killing its init (pid $init)"
        kill -KILL "$init"; failed=1
      fi
    fi
    [[ -n "$outer" ]] && stop_pid "$outer" "$name namespace launcher"
  done
  local i entry
  for ((i = ${#pids_host[@]} - 1; i >= 0; i--)); do
    entry="${pids_host[i]}"
    stop_pid "${entry%%:*}" "${entry#*:}"
  done
  local pid
  for name in "$ns_cli" "$ns_srv"; do
    [[ -e "/run/netns/$name" ]] || continue
    # Nothing may outlive its namespace's init; anything left is ours and ends here, by PID.
    for pid in $(ip netns pids "$name" 2>/dev/null); do
      log "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) was left in $name"
      stop_pid "$pid" "left-over process"
      failed=1
    done
    ip netns delete "$name" || failed=1
  done
  if [[ -n "${snapshot_before:-}" ]]; then
    local after
    after="$(host_snapshot)"
    if [[ "$after" != "$snapshot_before" ]]; then
      log "the host namespace's network changed during the run:"
      diff -u --label before --label after <(printf '%s\n' "$snapshot_before") <(printf '%s\n' "$after") >&2
      failed=1
    fi
  fi
  # An interrupt (Ctrl-C in the run command) is no failure: no logs then.
  if ((failed || (rc != 0 && rc != 130))); then print_logs; fi
  [[ -n "$tmp" ]] && rm -rf "$tmp"
  if ((rc == 0 && failed)); then rc=1; fi
  exit "$rc"
}

case "${1:-}" in
  run) shift; run_env "$@" ;;
  sas) print_sas ;;
  swanctl) shift; responder_swanctl "$@" ;;
  eap-secret) shift; set_eap_secret "$@" ;;
  responder) shift; responder_control "$@" ;;
  restart-networkmanager) restart_networkmanager ;;
  server-name) shift; name_control server "$@" ;;
  service-name) shift; name_control service "$@" ;;
  _server-init) server_init "$2" ;;
  _client-init) client_init "$2" ;;
  *)
    echo "usage: tunnel-env.sh run [--with-standin | --with-remote-standin] -- COMMAND [ARG...] | sas | swanctl ARG... | eap-secret SECRET" \
      "| responder stop|start | restart-networkmanager | server-name|service-name resolvable|unresolvable" >&2
    exit 2
    ;;
esac
