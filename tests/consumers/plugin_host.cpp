// Runs what the shared library holds.
void plugin_report();

int main() {
  plugin_report();
  return 0;
}
