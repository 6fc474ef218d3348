#!/usr/bin/env bash
# avx_explain's textfile read by the real programs, on the loopback:
#   prometheus_test.sh AVX_EXPLAIN
# Debian's node_exporter serves a folder avx_explain --format prometheus
# writes (its textfile collector, and its own cpu flags beside it), Debian's
# Prometheus scrapes it, and PromQL's answers are the JSON's: the level, a
# level's support, and a feature joined with node_cpu_flag_info on the flag.
# Both programs are started here and stopped when the test ends.
set -u
explain=$1
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool prometheus-node-exporter prometheus-node-exporter
require_tool prometheus prometheus
require_tool python3 python3
work=$(mktemp -d)
pids=()
end_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait
  rm -rf "$work"
}
trap end_servers EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
mkdir "$work/textfile"
"$explain" --format prometheus --output "$work/textfile/avx_report.prom" || fail "--format prometheus: status $?"
"$explain" --json >"$work/answer.json" || fail "--json: status $?"
exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$work/textfile" \
  --collector.cpu --collector.cpu.info --collector.cpu.info.flags-include='^(avx2|sse4_2)$' \
  >"$work/exporter.log" 2>&1 &
pids+=($!)
server_port=$(free_port)
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporter_port"]
EOF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$server_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)

python3 - "$server_port" "$work/answer.json" <<'PY' || {
import json, sys, time, urllib.parse, urllib.request
port, answer = sys.argv[1], json.load(open(sys.argv[2]))

def query(promql):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": promql})
    with urllib.request.urlopen(url, timeout=5) as response:
        return json.load(response)["data"]["result"]

deadline = time.time() + 90
while True:
    try:
        if query("avx_report_x86_64_level"):
            break
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit("FAIL: Prometheus never had avx_report_x86_64_level")
    time.sleep(0.5)

failures = []
supported = [int(name[-1]) for name, level in answer["levels"].items() if level["supported"]]
level = query("avx_report_x86_64_level")
if [sample["value"][1] for sample in level] != [str(max(supported, default=0))]:
    failures.append(f"avx_report_x86_64_level is {level}, the JSON says {max(supported, default=0)}")
v3 = query('avx_report_level_supported{level="x86-64-v3"}')
if [sample["value"][1] for sample in v3] != [str(int(answer["levels"]["x86-64-v3"]["supported"]))]:
    failures.append(f"x86-64-v3 supported is {v3}")
# Joined with node_exporter's own flags on the flag's name.
joined = query('avx_report_feature_claimed{flag="avx2"} == 1 and on(flag) node_cpu_flag_info')
both = answer["features"]["AVX2"]["claimed"] and "avx2" in open("/proc/cpuinfo").read().split()
if bool(joined) != both:
    failures.append(f"joined on flag=avx2: {joined}, expected {'a sample' if both else 'none'}")
print(f"Prometheus answers level {level[0]['value'][1]} from node_exporter's textfile collector")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
  echo "node_exporter said: $(tail -n 5 "$work/exporter.log")" >&2
  echo "Prometheus said: $(tail -n 5 "$work/prometheus.log")" >&2
  exit 1
}
