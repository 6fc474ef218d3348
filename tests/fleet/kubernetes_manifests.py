"""The Kubernetes manifests of fleet/kubernetes/, without a cluster:
    kubernetes_manifests.py MANIFEST_FOLDER AVX_EXPLAIN
Each document parses as YAML and has what the API server requires of its
kind (apiVersion, kind, a DNS-1123 name; a workload's selector matching its
template's labels, every container named with an image, every mount a
volume); the DaemonSet's script, run here with its folders pointed at this
test's, writes NFD's feature file through the mounted hostPath (a whole
file under its name, no dot file left, the expiry longer than the pause
between runs); and the nodeAffinity example asks for a label that
avx_explain --format nfd writes."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import yaml

folder, explain = sys.argv[1], sys.argv[2]
NFD_FOLDER = "/etc/kubernetes/node-feature-discovery/features.d"
NFD_PREFIX = "feature.node.kubernetes.io/"
DNS_1123 = re.compile(r"[a-z0-9]([-a-z0-9]*[a-z0-9])?")
DURATION = {"s": 1, "m": 60, "h": 3600, "d": 86400}
failures = []


def fail(message):
    failures.append(message)


documents = []
for path in sorted(glob.glob(os.path.join(folder, "*.yaml"))):
    with open(path, encoding="utf-8") as manifest:
        for document in yaml.safe_load_all(manifest):
            if document is not None:
                documents.append((os.path.basename(path), document))
if not documents:
    sys.exit(f"FAIL: no manifest in {folder}")

namespaces = {doc["metadata"]["name"] for _, doc in documents if doc.get("kind") == "Namespace"}
daemonsets = []
affinity_keys = []
for name, doc in documents:
    where = f"{name}: {doc.get('kind')}"
    for key in ("apiVersion", "kind", "metadata"):
        if key not in doc:
            fail(f"{where} has no {key}")
    metadata = doc.get("metadata", {})
    if not DNS_1123.fullmatch(metadata.get("name", "")) or len(metadata["name"]) > 63:
        fail(f"{where}: {metadata.get('name')!r} is no DNS-1123 name")
    if metadata.get("namespace") and metadata["namespace"] not in namespaces | {"default"}:
        fail(f"{where}: namespace {metadata['namespace']} is not made by the manifests")
    if doc.get("kind") not in ("DaemonSet", "Deployment"):
        continue
    if doc["apiVersion"] != "apps/v1":
        fail(f"{where}: apiVersion {doc['apiVersion']}, expected apps/v1")
    workload = doc["spec"]  # the API's own field name
    template = workload["template"]
    selector = workload["selector"]["matchLabels"]
    labels = template["metadata"]["labels"]
    if not selector or any(labels.get(key) != value for key, value in selector.items()):
        fail(f"{where}: the selector {selector} does not match the template's labels {labels}")
    pod = template["spec"]
    volumes = {volume["name"]: volume for volume in pod.get("volumes", [])}
    for container in pod["containers"]:
        if not container.get("name") or not container.get("image"):
            fail(f"{where}: a container without a name or an image")
        for mount in container.get("volumeMounts", []):
            if mount["name"] not in volumes:
                fail(f"{where}: the mount {mount['name']} names no volume")
    if doc["kind"] == "DaemonSet":
        daemonsets.append((where, pod, volumes))
    for term in (pod.get("affinity", {}).get("nodeAffinity", {})
                 .get("requiredDuringSchedulingIgnoredDuringExecution", {})
                 .get("nodeSelectorTerms", [])):
        for expression in term.get("matchExpressions", []):
            affinity_keys.append((where, expression))

# The labels avx_explain writes, as NFD names them.
features = subprocess.run([explain, "--format", "nfd"], capture_output=True, text=True, check=True)
labels = {}
for line in features.stdout.splitlines()[1:]:
    label, _, value = line.partition("=")
    labels[NFD_PREFIX + label] = value
if not affinity_keys:
    fail("no manifest places a workload by avx-report's labels")
for where, expression in affinity_keys:
    key = expression["key"]
    if key not in labels:
        fail(f"{where}: nodeAffinity asks for {key}, which avx_explain --format nfd does not write")
    elif expression["operator"] in ("In", "NotIn") and not all(
            value in ("true", "false") for value in expression["values"]):
        fail(f"{where}: {key} is true or false, not {expression['values']}")

if len(daemonsets) != 1:
    fail(f"{len(daemonsets)} DaemonSets, expected one")
for where, pod, volumes in daemonsets:
    container = pod["containers"][0]
    mounts = {mount["name"]: mount["mountPath"] for mount in container["volumeMounts"]}
    host = [name for name, volume in volumes.items()
            if volume.get("hostPath", {}).get("path") == NFD_FOLDER]
    if len(host) != 1:
        fail(f"{where}: no hostPath volume of {NFD_FOLDER}")
        continue
    script = container["command"][-1]
    output = re.search(r"--output\s+(\S+)", script)
    expiry = re.search(r"--expiry\s+([0-9]+)([smhd])", script)
    pause = re.search(r"sleep\s+([0-9]+)", script)
    if not output or os.path.dirname(output.group(1)) != mounts[host[0]]:
        fail(f"{where}: --output does not write into the mounted {NFD_FOLDER}")
    elif os.path.basename(output.group(1)).startswith("."):
        fail(f"{where}: NFD reads no dot file, and {output.group(1)} is one")
    if "--format nfd" not in script:
        fail(f"{where}: the script does not ask for --format nfd")
    if not expiry or not pause or int(expiry.group(1)) * DURATION[expiry.group(2)] <= int(pause.group(1)):
        fail(f"{where}: the labels' expiry is not longer than the pause between runs")
    # The script itself, once round, on this test's folders.
    with tempfile.TemporaryDirectory() as scratch:
        paths = {}
        for volume, mount in mounts.items():
            paths[mount] = os.path.join(scratch, volume)
            os.makedirs(paths[mount])
        configmap = [volume for volume, source in volumes.items() if "configMap" in source]
        with open(explain, "rb") as binary, \
                gzip.open(os.path.join(paths[mounts[configmap[0]]], "avx_explain.gz"), "wb") as packed:
            shutil.copyfileobj(binary, packed)
        runnable = script.replace(pause.group(0), "break")
        for mount, path in sorted(paths.items(), key=lambda item: -len(item[0])):
            runnable = runnable.replace(mount, path)
        run = subprocess.run(["sh", "-c", runnable], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            fail(f"{where}: the script failed: {run.stderr}")
        written = sorted(os.listdir(paths[mounts[host[0]]]))
        if written != [os.path.basename(output.group(1))]:
            fail(f"{where}: the features folder holds {written}")
        else:
            with open(os.path.join(paths[mounts[host[0]]], written[0])) as feature_file:
                first = feature_file.readline()
            if not first.startswith("# +expiry-time="):
                fail(f"{where}: the feature file starts with {first!r}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
print(f"{len(documents)} documents, {len(affinity_keys)} placement by label, as Kubernetes and NFD take them")
sys.exit(1 if failures else 0)
