#!/usr/bin/env bash
# A private PostgreSQL server for the test suite, reachable on a Unix socket
# only (no TCP port is opened).
#
#   scripts/pg-test-server.sh start STATE_DIR SOCKET_DIR
#   scripts/pg-test-server.sh stop  STATE_DIR SOCKET_DIR
#
# STATE_DIR (a folder of the build tree) holds the cluster; SOCKET_DIR is a
# short folder for the socket (a socket path may not pass about 100 bytes).
# PostgreSQL refuses to run as root: started by root, the server runs as the
# `postgres` system user the Debian package creates; started by anyone else,
# as that user. The cluster trusts local connections, and only the server's
# own user (and root) can reach the socket. Members of the role cr_password
# must log in with their password, for the tests of a refused login.
#
# Without an installed server the start says so and ends successfully, so that
# a developer's ctest skips the tests that need one; with CI=true or
# CR_REQUIRE_PG=1 a missing server is a failure.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
socket=${3:?socket folder}
data=$state/cluster

required() { [ "${CI:-}" = true ] || [ "${CR_REQUIRE_PG:-0}" = 1 ]; }

bindir=${CR_PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/pg_ctl" ] && bindir=$d
  done
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "pg-test-server: running as root and there is no postgres user to run the server" >&2
    exit 1
  fi
  as_server=(runuser -u postgres --)
fi

stop_server() {
  if [ -n "$bindir" ] && [ -f "$data/postmaster.pid" ]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$socket"
}

case $action in
stop)
  stop_server
  rm -rf "$data"
  exit 0
  ;;
start) ;;
*)
  echo "pg-test-server: unknown action $action" >&2
  exit 2
  ;;
esac

if [ -z "$bindir" ]; then
  echo "pg-test-server: no PostgreSQL server installed (postgresql-15); the tests on the shared database are skipped" >&2
  if required; then exit 1; fi
  exit 0
fi

# A server left running by an interrupted run goes first.
stop_server
rm -rf "$data"
mkdir -p "$state"
mkdir -m 0700 "$data" "$socket"
if [ ${#as_server[@]} -gt 0 ]; then
  chown postgres: "$data" "$socket"
  # The build tree may lie in a folder the server's user cannot enter (root's
  # home): the cluster then goes beside the socket.
  if ! "${as_server[@]}" test -w "$data"; then
    rmdir "$data"
    data=$socket/cluster
    "${as_server[@]}" mkdir -m 0700 "$data"
    ln -sfn "$data" "$state/cluster"
  fi
fi

log=$(dirname "$data")/server.log
: >"$log"
[ ${#as_server[@]} -eq 0 ] || chown postgres: "$log"
"${as_server[@]}" "$bindir/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --lc-collate=C \
  --lc-ctype=C --no-sync >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
printf 'local all +cr_password scram-sha-256\nlocal all all trust\n' | "${as_server[@]}" tee "$data/pg_hba.conf" >/dev/null
"${as_server[@]}" "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 start \
  -o "-c listen_addresses='' -c unix_socket_directories='$socket' -c unix_socket_permissions=0700 -c fsync=off -c max_connections=60" \
  >/dev/null || { cat "$log" >&2; exit 1; }
"${as_server[@]}" "$bindir/psql" -X -q -h "$socket" -U postgres -d postgres -c "create role cr_password nologin" \
  >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
echo "pg-test-server: running on $socket"
