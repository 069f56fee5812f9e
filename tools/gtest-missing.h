// Included into every test when GoogleTest was not found at configure time.
#error "GoogleTest is not installed: `make test` installs it (or: sudo apt-get install libgtest-dev libgmock-dev), then rebuilds"
