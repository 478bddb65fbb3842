export default { tasks: 'app' };
