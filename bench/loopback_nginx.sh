# Sourced by the benchmarks that download from a private nginx on 127.0.0.1.

# require_tools TOOL...: exits, naming the first one missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "missing: $tool" >&2
            exit 1
        fi
    done
}

# make_bench_folders NAME: sets work (under /tmp) and shm (under /dev/shm), both
# removed on exit together with the nginx that start_loopback_nginx started.
make_bench_folders() {
    work="$(mktemp -d "/tmp/zd-bench-$1.XXXXXX")"
    shm="$(mktemp -d "/dev/shm/zd-bench-$1.XXXXXX")"
    nginx_pid=""
    trap stop_bench EXIT INT TERM
}

stop_bench() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2> /dev/null || true
        wait "$nginx_pid" 2> /dev/null || true
    fi
    rm -rf "$work" "$shm"
}

# start_loopback_nginx WORK: serves WORK/www (made here) on a free port, with its
# logs and temporary files under WORK; sets port and nginx_pid. The caller stops
# it (kill "$nginx_pid") and waits for it to answer before timing anything.
start_loopback_nginx() {
    local work="$1"
    mkdir -p "$work/www" "$work/logs" "$work/temp"
    # Run as root, nginx's workers drop to "nobody": they must be able to read the files.
    chmod 755 "$work" "$work/www"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    cat > "$work/nginx.conf" << NGINX
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
NGINX
    /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
    nginx_pid=$!
}
