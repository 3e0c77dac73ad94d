# Shortcuts for ./kestrel.sh, which needs nothing but a shell on a fresh machine.
.PHONY: run test bench cli clean
run test bench cli:
	./kestrel.sh $@
clean:
	rm -rf build
