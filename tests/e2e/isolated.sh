#!/usr/bin/env bash
# Runs a command in a fresh network namespace with its own loopback, when the machine allows it.
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
exec "$@"
