import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, event, status, message }) => {
  console.error(error);
  // The router's own text for a 404 is the bare "Not Found"; name the path instead.
  return { message: status === 404 ? `Not found: ${event.url.pathname}` : message };
};
