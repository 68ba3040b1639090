# Set-up, demo and checks. Every target installs what it needs first.

R ?= R
RSCRIPT ?= Rscript
PKG := quenfold
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz

.PHONY: demo check deps docs figures install test clang validate sanitize valgrind fuzz bench

deps:
	$(RSCRIPT) tools/install-deps.R roxygen2

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch .

demo: install
	$(RSCRIPT) tools/demo.R

# Regenerates the README's figures of the demo.
figures: install
	$(RSCRIPT) tools/demo.R man/figures

# Regenerates NAMESPACE and man/ from the roxygen comments.
docs: deps
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'

check: deps
	bash tools/check.sh $(TARBALL)

test: install
	$(RSCRIPT) tools/run-tests.R

# Builds and tests with clang++ instead of the default compiler.
clang: deps
	bash tools/with-makevars.sh clang $(MAKE) test

# Cross-checks against NonCompart and, at steady state and for BLQ rules,
# PKNCA (installed for this only).
validate: install
	$(RSCRIPT) tools/install-deps.R NonCompart PKNCA
	$(RSCRIPT) validation/cross-check.R
	$(RSCRIPT) validation/steady-state.R
	$(RSCRIPT) validation/blq.R

# ASan/UBSan build: the test suite and the fuzzer, any report fails.
sanitize: deps
	bash tools/with-makevars.sh sanitize bash tools/sanitize.sh

# valgrind: the test suite, GC torture and a small fuzz run.
valgrind: deps
	bash tools/with-makevars.sh gcc bash tools/valgrind.sh

# The fuzzer (nothing crashes) and the property tests (no wrong number).
fuzz: install
	$(RSCRIPT) tools/fuzz.R
	$(RSCRIPT) tools/properties.R

# Benchmarks against NonCompart and PKNCA (installed for this only).
bench: install
	$(RSCRIPT) tools/install-deps.R bench NonCompart PKNCA future future.apply
	$(RSCRIPT) bench/run.R
