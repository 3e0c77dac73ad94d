# Shortcuts for ./kestrel.sh, which needs nothing but a shell on a fresh machine.
.PHONY: run test bench cli install package clean
run test bench cli install package:
	./kestrel.sh $@
clean:
	rm -rf build
