#!/usr/bin/env bash
# Prints, for this machine: time from process start to listening (median of 20 starts), resident
# memory of the idle server, and requests per second and p99 latency of GET "/" and GET
# "/api/ping" with keep-alive, beside nginx serving the same bytes of the editor page.
#
#   bench/server.sh            uses build/marlune
#   MARLUNE_BIN=path bench/server.sh
#   STARTS=20 DURATION=10s (the defaults) set the number of starts and the length of each load
#
# Needs wrk, nginx and node. Desktop programs are the stubs of the end-to-end tests, so no
# browser opens; the program's folders live in a temporary home.
set -euo pipefail

# Other copies on this machine (tests, other work) would take port 47842 and turn every start
# into a probe of them; a network namespace of our own keeps the port free when the machine
# allows one. BENCH_SHARED_NET=1 runs in the machine's own network instead.
if [ -z "${BENCH_SHARED_NET:-}" ] && [ -z "${MARLUNE_BENCH_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    export MARLUNE_BENCH_NETNS=1
    exec unshare -n bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${MARLUNE_BIN:-$root/build/marlune}
stubs=$root/tests/e2e/stubs
starts=${STARTS:-20}
duration=${DURATION:-10s}

for tool in wrk nginx node curl; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "no program at $bin (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/marlune-bench.XXXXXX)
app_pid=""
nginx_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export MARLUNE_STUB_LOG=$work/stub.log
export PATH=$stubs:$PATH
mkdir -p "$HOME"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $bin"
echo "network: $([ -n "${MARLUNE_BENCH_NETNS:-}" ] && echo "a namespace of its own" || echo "the machine's own")"
echo

# --- start to listening -------------------------------------------------------------------
# Each copy is started, watched until the kernel lists a listening socket of its own (so the
# port it picked does not matter), then killed before the next start. The watcher sleeps
# 0.1 ms between looks so that it does not take a core from the program it times.
node - "$bin" "$starts" <<'EOF'
const { spawn } = require('child_process');
const fs = require('fs');
const [bin, runs] = [process.argv[2], Number(process.argv[3])];
const nap = new Int32Array(new SharedArrayBuffer(4));

function listeningPort(pid) {
  let inodes;
  try {
    inodes = new Set(fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try { return (/^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`)) || [])[1]; } catch { return undefined; }
    }).filter(Boolean));
  } catch { return -1; }
  if (inodes.size === 0) return 0;
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f[3] === '0A' && inodes.has(f[9])) return parseInt(f[1].split(':')[1], 16);
  }
  return 0;
}

// Nanoseconds that the process's threads ran on a core, and waited for one, so far.
function schedTimes(pid) {
  let run = 0, wait = 0;
  try {
    for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
      const f = fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ');
      run += Number(f[0]);
      wait += Number(f[1]);
    }
  } catch {}
  return { run: run / 1e6, wait: wait / 1e6 };
}

function gone(pid) {
  try { return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] === 'Z'; } catch { return true; }
}

(async () => {
  const times = [], cpu = [], queued = [];
  const ports = new Set();
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    const child = spawn(bin, [], { stdio: 'ignore' });
    const exited = new Promise((r) => child.on('exit', r));
    let port = 0;
    for (;;) {
      port = listeningPort(child.pid);
      if (port > 0) break;
      if (gone(child.pid) || process.hrtime.bigint() - t0 > 5_000_000_000n) break;
      Atomics.wait(nap, 0, 0, 0.1);
    }
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    const sched = schedTimes(child.pid);
    child.kill('SIGKILL');
    await exited;
    if (port <= 0) {
      console.error('a copy did not start listening (is a copy of the same version already serving on 47842?)');
      process.exit(1);
    }
    times.push(ms);
    cpu.push(sched.run);
    queued.push(sched.wait);
    ports.add(port);
  }
  // The floor of this machine, watched the same way: from spawning /bin/true until it is gone.
  const floor = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    const child = spawn('/bin/true', [], { stdio: 'ignore' });
    const exited = new Promise((r) => child.on('exit', r));
    while (!gone(child.pid)) Atomics.wait(nap, 0, 0, 0.1);
    floor.push(Number(process.hrtime.bigint() - t0) / 1e6);
    await exited;
  }
  const stats = (v) => {
    v.sort((a, b) => a - b);
    const mid = v.length >> 1;
    const median = v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    return `median ${median.toFixed(2)} ms, min ${v[0].toFixed(2)} ms, max ${v[v.length - 1].toFixed(2)} ms`;
  };
  console.log(`start to listening, ${runs} starts: ${stats(times)} (port ${[...ports].join(', ')}; goal under 20 ms)`);
  if (!ports.has(47842)) console.log('  (47842 was taken, so every start first probed whoever holds it)');
  console.log(`  of which on a core: ${stats(cpu)}; waiting for a core: ${stats(queued)}`);
  console.log(`  for scale, spawn to exit of /bin/true: ${stats(floor)}`);
})();
EOF

# --- one serving copy ------------------------------------------------------------------------
rm -f "$MARLUNE_STUB_LOG"
"$bin" >/dev/null 2>&1 &
app_pid=$!
disown "$app_pid"
port=""
for _ in $(seq 200); do
    port=$(grep -o -- '--app=http://127.0.0.1:[0-9]*' "$MARLUNE_STUB_LOG" 2>/dev/null | head -1 | sed 's/.*://') || true
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "the program opened no window" >&2; exit 1; }
host=127.0.0.1:$port
curl -s -H "Host: $host" "http://$host/" -o "$work/page.html"
token=$(grep -o 'var TOKEN = "[0-9a-f]*"' "$work/page.html" | head -1 | sed 's/.*"\([0-9a-f]*\)"/\1/')
[ -n "$token" ] || { echo "the editor page holds no token" >&2; exit 1; }
sleep 1
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status")
echo "idle resident memory: $(awk -v k="$rss" 'BEGIN {printf "%.1f MB (%d kB)", k / 1024, k}') (goal under 15 MB)"
echo "editor page: $(stat -c %s "$work/page.html") bytes; server at $host"
echo

# --- nginx with the same bytes ---------------------------------------------------------------
ngx=$work/nginx
mkdir -p "$ngx/www" "$ngx/tmp"
cp "$work/page.html" "$ngx/www/index.html"
chmod -R a+rX "$work"
nginx_port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
cat >"$ngx/nginx.conf" <<EOF
worker_processes auto;
pid $ngx/nginx.pid;
error_log $ngx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $ngx/tmp/body;
    proxy_temp_path $ngx/tmp/proxy;
    fastcgi_temp_path $ngx/tmp/fastcgi;
    uwsgi_temp_path $ngx/tmp/uwsgi;
    scgi_temp_path $ngx/tmp/scgi;
    sendfile on;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        location = / {
            root $ngx/www;
            try_files /index.html =404;
            default_type "text/html; charset=utf-8";
            add_header Cache-Control no-store;
            add_header X-Frame-Options DENY;
        }
    }
}
EOF
nginx -p "$ngx" -e "$ngx/error.log" -c "$ngx/nginx.conf"
for _ in $(seq 100); do [ -s "$ngx/nginx.pid" ] && break; sleep 0.05; done
nginx_pid=$(cat "$ngx/nginx.pid")
nginx_size=$(curl -s "http://127.0.0.1:$nginx_port/" | wc -c)

# --- keep-alive load ---------------------------------------------------------------------------
# Prints "requests/s p99 non-2xx" of one wrk run on base address $1 and path $2.
load() {
    local base=$1 path=$2; shift 2
    wrk -t2 -c16 -d"$duration" --latency -H "Host: ${base#http://}" "$@" "$base$path" |
        awk '/Requests\/sec/ {rps = $2} /^ +99%/ {p99 = $2} /Non-2xx/ {bad = $NF}
             END {printf "%s %s %s\n", rps, p99, bad + 0}'
}
report() {
    local name=$1 rps=$2 p99=$3 bad=$4
    printf '%-34s %12s req/s   p99 %9s%s\n' "$name" "$rps" "$p99" "$([ "$bad" -gt 0 ] && echo "   ($bad non-2xx answers!)")"
}

echo "wrk -t2 -c16 -d$duration --latency, keep-alive:"
read -r m_rps m_p99 m_bad < <(load "http://$host" /)
report 'marlune GET /' "$m_rps" "$m_p99" "$m_bad"
read -r n_rps n_p99 n_bad < <(load "http://127.0.0.1:$nginx_port" /)
report "nginx GET / (same $nginx_size bytes)" "$n_rps" "$n_p99" "$n_bad"
read -r p_rps p_p99 p_bad < <(load "http://$host" /api/ping -H "X-Token: $token")
report 'marlune GET /api/ping' "$p_rps" "$p_p99" "$p_bad"
echo
awk -v m="$m_rps" -v n="$n_rps" 'BEGIN {printf "marlune / nginx on \"/\": %.2f (goal at least 0.50)\n", m / n}'
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status")
echo "resident memory after the load: $(awk -v k="$rss" 'BEGIN {printf "%.1f MB", k / 1024}')"
