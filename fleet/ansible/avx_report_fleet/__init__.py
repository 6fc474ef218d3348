"""The fleet play's work on the controller, a module for each job: reading
a host's report or avx_explain's JSON, a host's row, the CSV file, the
summary, and the build's need."""
