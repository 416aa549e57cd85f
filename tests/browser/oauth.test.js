// A remote MCP client's whole OAuth journey against tarvo-server, with oauth4webapi as the client:
// discovery from the challenge of /mcp, registration, an authorization request with PKCE that a
// person approves on the sign-in page in Chromium, the code exchange, tools at /mcp, a refresh
// that rotates the tokens, and revocation. Also what the page does with a wrong password and a
// refusal.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const chromium = require('./chromium');
const server = require('./server');
const teams = require('./teams');

const binary = process.argv[2];
const EMAIL = 'eve@example.com';

let oauth;
let options;
let srv;
let browser;
let context;
let callback;  // the client's own little web server that the browser is sent back to
let redirectUri;

test.before(async () => {
  oauth = await import('oauth4webapi');
  // The test server speaks plain http on the loopback interface.
  options = { [oauth.allowInsecureRequests]: true };
  srv = await server.start(binary, teams.workspace());
  callback = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('You can close this window.');
  });
  await new Promise((resolve) => callback.listen(0, '127.0.0.1', resolve));
  redirectUri = `http://127.0.0.1:${callback.address().port}/callback`;
  browser = await chromium.launch({ width: 900, height: 800 });
  context = browser.context;
});

test.after(async () => {
  if (browser) await browser.close();
  if (callback) await new Promise((resolve) => callback.close(resolve));
  if (srv) await srv.stop();
});

const mcpUrl = () => new URL(srv.base + '/mcp');

// One JSON-RPC message to /mcp with the bearer token, through the client library, which turns a
// challenge into a WWWAuthenticateChallengeError.
async function mcp(token, message, session) {
  const headers = new Headers({ 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' });
  if (session) headers.set('Mcp-Session-Id', session);
  return oauth.protectedResourceRequest(token, 'POST', mcpUrl(), headers, JSON.stringify(message), options);
}

const initialize = {
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'oauth test', version: '1' } },
};

// The tool names /mcp lists for the token.
async function toolNames(token) {
  const init = await mcp(token, initialize);
  assert.equal(init.status, 200);
  const session = init.headers.get('mcp-session-id');
  assert.ok(session);
  const listed = await mcp(token, { jsonrpc: '2.0', id: 2, method: 'tools/list' }, session);
  assert.equal(listed.status, 200);
  return (await listed.json()).result.tools.map((t) => t.name);
}

// /mcp refuses the token with a challenge that names the protected-resource metadata.
async function refused(token) {
  let challenge;
  await assert.rejects(mcp(token, initialize), (e) => {
    assert.ok(e instanceof oauth.WWWAuthenticateChallengeError, String(e));
    assert.equal(e.status, 401);
    challenge = e.cause.find((c) => c.scheme === 'bearer');
    return true;
  });
  assert.ok(challenge);
  return challenge;
}

// Discovery as a client does it, starting from nothing but the address of /mcp.
async function discover() {
  const challenge = await refused('not-a-token');
  const metadataUrl = challenge.parameters.resource_metadata;
  assert.equal(metadataUrl, srv.base + '/.well-known/oauth-protected-resource');
  const resource = await oauth.processResourceDiscoveryResponse(mcpUrl(), await fetch(metadataUrl));
  assert.deepEqual(resource.authorization_servers, [srv.base]);
  const issuer = new URL(resource.authorization_servers[0]);
  const as = await oauth.processDiscoveryResponse(issuer,
    await oauth.discoveryRequest(issuer, { ...options, algorithm: 'oauth2' }));
  assert.deepEqual(as.code_challenge_methods_supported, ['S256']);
  return as;
}

async function register(as) {
  const res = await oauth.dynamicClientRegistrationRequest(as, {
    client_name: 'Tarvo <OAuth> test', redirect_uris: [redirectUri], token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'], response_types: ['code'],
  }, options);
  const client = await oauth.processDynamicClientRegistrationResponse(res);
  assert.match(client.client_id, /^[0-9a-f]{32}$/);
  assert.equal(client.client_name, 'Tarvo <OAuth> test');
  return client;
}

// Opens the sign-in page of a fresh authorization request with PKCE S256.
async function signInPage(as, client) {
  const verifier = oauth.generateRandomCodeVerifier();
  const state = oauth.generateRandomState();
  const url = new URL(as.authorization_endpoint);
  url.searchParams.set('client_id', client.client_id);
  url.searchParams.set('redirect_uri', redirectUri);
  url.searchParams.set('response_type', 'code');
  url.searchParams.set('code_challenge', await oauth.calculatePKCECodeChallenge(verifier));
  url.searchParams.set('code_challenge_method', 'S256');
  url.searchParams.set('state', state);
  url.searchParams.set('scope', 'mcp');
  url.searchParams.set('resource', srv.base + '/mcp');
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.goto(url.href);
  assert.equal(await page.title(), 'Sign in – Tarvo Canvas');
  assert.equal(await page.locator('h2').innerText(), 'Connect Tarvo <OAuth> test');
  assert.equal(await page.locator('p', { hasText: 'It runs on this computer.' }).count(), 1);
  return { page, verifier, state, problems };
}

// Waits until the browser is back at the client and gives the address it was sent to.
async function backAtClient(page) {
  await page.waitForURL((u) => u.href.startsWith(redirectUri + '?'), { timeout: 20000 });
  return new URL(page.url());
}

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

test('an agent signs in with OAuth, uses /mcp, refreshes and is revoked', async () => {
  const as = await discover();
  const client = await register(as);
  const { page, verifier, state, problems } = await signInPage(as, client);

  // A wrong password: the page comes back with the address kept and the password to type again.
  assert.equal(await focused(page), 'email');
  await page.fill('#email', EMAIL);
  await page.fill('#password', 'not the password');
  await page.press('#password', 'Enter');
  await page.locator('p.err').waitFor();
  assert.equal(await page.locator('p.err').innerText(), 'Wrong email or password');
  assert.equal(await page.inputValue('#email'), EMAIL);
  assert.equal(await focused(page), 'password');

  // Enter allows.
  await page.fill('#password', teams.PASSWORD);
  await page.press('#password', 'Enter');
  const back = await backAtClient(page);
  assert.deepEqual(problems, []);
  await page.close();

  const params = oauth.validateAuthResponse(as, client, back, state);
  assert.match(params.get('code'), /^[0-9a-f]{64}$/);
  const tokens = await oauth.processAuthorizationCodeResponse(as, client,
    await oauth.authorizationCodeGrantRequest(as, client, oauth.None(), params, redirectUri, verifier,
      { ...options, additionalParameters: { resource: srv.base + '/mcp' } }));
  assert.equal(tokens.token_type, 'bearer');
  assert.equal(tokens.expires_in, 3600);
  assert.equal(tokens.scope, 'mcp');

  const tools = await toolNames(tokens.access_token);
  assert.ok(tools.includes('list_files'), tools.join(', '));

  // The code was good once.
  await assert.rejects(oauth.processAuthorizationCodeResponse(as, client,
    await oauth.authorizationCodeGrantRequest(as, client, oauth.None(), params, redirectUri, verifier, options)),
  (e) => e instanceof oauth.ResponseBodyError && e.error === 'invalid_grant');

  // A refresh replaces both tokens: the old ones stop working, the new ones work.
  const fresh = await oauth.processRefreshTokenResponse(as, client,
    await oauth.refreshTokenGrantRequest(as, client, oauth.None(), tokens.refresh_token, options));
  assert.notEqual(fresh.access_token, tokens.access_token);
  assert.notEqual(fresh.refresh_token, tokens.refresh_token);
  assert.equal(fresh.scope, undefined);
  await refused(tokens.access_token);
  assert.ok((await toolNames(fresh.access_token)).length > 0);

  // Revoking the refresh token ends the session: /mcp challenges the access token again.
  await oauth.processRevocationResponse(
    await oauth.revocationRequest(as, client, oauth.None(), fresh.refresh_token, options));
  const challenge = await refused(fresh.access_token);
  assert.equal(challenge.parameters.resource_metadata, srv.base + '/.well-known/oauth-protected-resource');
  // The first refresh token stays spent. (Presented again while the grant lives, it ends the
  // grant: the server's own tests show that.)
  await assert.rejects(oauth.processRefreshTokenResponse(as, client,
    await oauth.refreshTokenGrantRequest(as, client, oauth.None(), tokens.refresh_token, options)),
  (e) => e instanceof oauth.ResponseBodyError && e.error === 'invalid_grant' &&
    e.error_description === 'The refresh token is not valid');
});

test('Deny on the sign-in page needs no fields and sends the refusal back', async () => {
  const as = await discover();
  const client = await register(as);
  const { page, state, problems } = await signInPage(as, client);
  await page.getByRole('button', { name: 'Deny' }).click();
  const back = await backAtClient(page);
  assert.deepEqual(problems, []);
  await page.close();
  assert.equal(back.searchParams.get('error'), 'access_denied');
  assert.equal(back.searchParams.get('error_description'), 'The person declined');
  assert.equal(back.searchParams.get('state'), state);
  assert.throws(() => oauth.validateAuthResponse(as, client, back, state),
    (e) => e instanceof oauth.AuthorizationResponseError && e.error === 'access_denied');
});
