"""GitHub's GET /user on the local HTTPS stand-in (github_mock), answering by
token as GitHub does: "Authorization: Bearer <token>" with the known token
gets 200 and the account; any other token, or none, gets 401 "Bad
credentials", unless a route of the stand-in's was set for it. Other
requests go to the stand-in's routes.

The certificates live in `workdir`, readable by everyone, so a CGI program
running as another user can trust the stand-in's CA (`ca_file`).
"""
import os

from github_mock import Answer, GitHubMock


class _ByToken(GitHubMock):
    def __init__(self, user, token, prefix="", **kw):
        self.user = user
        self.token = token
        self.user_path = prefix + "/user"
        super().__init__(**kw)

    def _answer_for(self, req):
        with self._lock:
            routed = (req.method, req.path) in self._routes
        if req.method == "GET" and req.path == self.user_path and not routed:
            with self._lock:
                self.requests.append(req)
            if req.headers("Authorization") == ["Bearer " + self.token]:
                return Answer(200, self.user)
            return Answer(401, {"message": "Bad credentials", "documentation_url": "https://docs.github.com/rest",
                                "status": "401"})
        return super()._answer_for(req)


class UserMock:
    def __init__(self, workdir, token="ghp_mocktoken123", login="octo-mock", user_type="User", user=None,
                 prefix=""):
        """`user` replaces the whole 200 answer (any JSON value, or bytes
        sent as they are). `prefix` is the API's path on the host, as on a
        GitHub Enterprise server ("/api/v3"): the account is then at
        prefix + "/user"."""
        self.workdir = workdir
        self.prefix = prefix
        self.token = token
        self.user = user if user is not None else {"login": login, "id": 1, "type": user_type}
        self.mock = None

    def start(self):
        os.makedirs(self.workdir, exist_ok=True)
        os.chmod(self.workdir, 0o755)
        self.mock = _ByToken(self.user, self.token, prefix=self.prefix, cert_dir=self.workdir)
        os.chmod(self.ca_file, 0o644)
        return self

    @property
    def ca_file(self):
        return self.mock.certs["ca"]

    @property
    def base(self):
        return self.mock.base

    def route(self, method, target, *answers):
        """Sets a route of the stand-in (see GitHubMock.route)."""
        self.mock.route(method, target, *answers)

    def requests(self):
        return [{"method": r.method, "path": r.path,
                 "authorization": (r.headers("Authorization") or [None])[0]} for r in list(self.mock.requests)]

    def stop(self):
        if self.mock:
            self.mock.stop()
            self.mock = None
