# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
RUN_DIR := build/run
TEST_DIR := build/test
BENCH_DIR := build/bench

.PHONY: run test bench kestrel cli clean

# The display is checked first, so a machine without one hears it before the build.
run:
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ] && [ -z "$${QT_QPA_PLATFORM:-}" ]; then \
	  echo "kestrel: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2; \
	  echo "Run it from a desktop session, or under a virtual one: xvfb-run make run" >&2; \
	  exit 1; fi
	@$(MAKE) --no-print-directory kestrel
	cd $(RUN_DIR)/app && ./kestrel

kestrel:
	scripts/install-deps.sh gui
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)

cli:
	scripts/install-deps.sh gui
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS) --target kestrel-cli

test:
	scripts/install-deps.sh test
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench:
	scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF -DKESTREL_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cd $(BENCH_DIR) && for b in bench/*_bench; do echo "== $$b"; ./$$b || exit 1; done

clean:
	rm -rf build
